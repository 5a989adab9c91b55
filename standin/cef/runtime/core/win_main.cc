// What the entry point calls before CEF's start-up: libcef's API hash, and
// the switch to the main thread's preferred stack, which on Linux is the
// thread's own stack (no fiber is needed there).

#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "common/trace.h"
#include "include/cef_api_hash.h"
#include "linux/windows_only_api.h"

namespace cef_standin {
namespace {

// Set to a text to make cef_api_hash(0) answer it, as a libcef of another
// build would.
constexpr char kApiHashVariable[] = "PELLUCID_STANDIN_API_HASH";
constexpr char kCommitHash[] = "a98cd4c";

const char* ApiHash(int entry) {
  switch (entry) {
    case 0: {
      const char* other = std::getenv(kApiHashVariable);
      return other && other[0] ? other : CEF_API_HASH_PLATFORM;
    }
    case 1:
      return CEF_API_HASH_UNIVERSAL;
    case 2:
      return kCommitHash;
  }
  return nullptr;
}

// Whether this thread is inside CefRunWinMainWithPreferredStackSize's call
// of the entry point.
thread_local bool running_entry = false;

}  // namespace
}  // namespace cef_standin

const char* cef_api_hash(int entry) {
  standin::TraceCall("cef_api_hash", std::to_string(entry));
  return cef_standin::ApiHash(entry);
}

int CefRunWinMainWithPreferredStackSize(wWinMainPtr wWinMain,
                                        HINSTANCE hInstance, LPWSTR lpCmdLine,
                                        int nCmdShow) {
  standin::TraceCall("CefRunWinMainWithPreferredStackSize");
  if (!wWinMain || hInstance == nullptr) {
    std::fprintf(stderr,
                 "cef stand-in: CefRunWinMainWithPreferredStackSize needs the "
                 "entry point and the instance handle\n");
    std::abort();
  }
  // The wrapper's own check: it refuses a libcef of another API revision.
  if (std::strcmp(cef_standin::ApiHash(0), CEF_API_HASH_PLATFORM) != 0)
    return 0;
  if (cef_standin::running_entry) return -1;
  cef_standin::running_entry = true;
  const int result = wWinMain(hInstance, nullptr, lpCmdLine, nCmdShow);
  cef_standin::running_entry = false;
  return result;
}
