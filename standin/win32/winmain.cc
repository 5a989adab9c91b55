// The program's start-up on POSIX: main() calls wWinMain as the Windows C
// runtime would, with the module's instance handle (which carries argc and
// argv here) and the command line after the program name.

#include <windows.h>

namespace {

// The text after the program name and the blanks that follow it; the
// program ends at the next quote when it starts with one, at the first
// blank otherwise.
LPWSTR SkipProgram(LPWSTR text) {
  if (*text == L'"') {
    ++text;
    while (*text && *text != L'"') ++text;
    if (*text) ++text;
  } else {
    while (*text && *text != L' ' && *text != L'\t') ++text;
  }
  while (*text == L' ' || *text == L'\t') ++text;
  return text;
}

constexpr int kShowDefault = 10;  // SW_SHOWDEFAULT

}  // namespace

int main(int argc, char** argv) {
  return wWinMain(HINSTANCE(argc, argv), nullptr,
                  SkipProgram(GetCommandLineW()), kShowDefault);
}
