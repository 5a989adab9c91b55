// Windows-flavoured process start-up types.
#ifndef CEF_INCLUDE_INTERNAL_CEF_WIN_H_
#define CEF_INCLUDE_INTERNAL_CEF_WIN_H_

#include <windows.h>

typedef struct _cef_main_args_t {
  HINSTANCE instance;
} cef_main_args_t;

// The arguments CEF needs to start a process: the module instance handle.
class CefMainArgs : public cef_main_args_t {
 public:
  CefMainArgs() : cef_main_args_t{nullptr} {}
  explicit CefMainArgs(HINSTANCE hInstance) : cef_main_args_t{hInstance} {}
};

// The entry point's type, for CefRunWinMainWithPreferredStackSize.
typedef int(APIENTRY* wWinMainPtr)(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                   LPWSTR lpCmdLine, int nCmdShow);

// Runs `wWinMain` with these arguments on a main-thread stack of CEF's
// preferred size (on 32-bit Windows a fiber's: the executable's own stack
// reserve is kept small for the other threads), and returns its result, an
// exit code (>= 0). Returns -1 at once when called from within that run:
// the caller then goes on with its entry point. Returns 0 at once when
// libcef's API hash is not CEF_API_HASH_PLATFORM. Call at the top of the
// entry point, on the main thread; `wWinMain` and `hInstance` must not be
// null.
int CefRunWinMainWithPreferredStackSize(wWinMainPtr wWinMain,
                                        HINSTANCE hInstance, LPWSTR lpCmdLine,
                                        int nCmdShow);

// Makes the process DPI-aware. Call before any other CEF function.
void CefEnableHighDPISupport();

#endif  // CEF_INCLUDE_INTERNAL_CEF_WIN_H_
