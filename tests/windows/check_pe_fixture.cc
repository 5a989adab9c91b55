// A program of the wrong form for check_pe.py's negative test (see
// CMakeLists.txt); it is never run.
#include <windows.h>

#include <cstdio>

extern "C" const char* cef_api_hash(int entry);
extern "C" int cef_not_exported_by_libcef();

int main() {
  std::puts(PELLUCID_FIXTURE_BUILD_DIR);  // a build path in the file
  return MessageBeep(MB_OK) && cef_api_hash(0) && cef_not_exported_by_libcef()
             ? 0
             : 1;
}
