// The client's side of CEF's Windows-only entry functions, which the
// distribution's wrapper defines for Windows only, for Linux: each calls
// libcef's C function, as the wrapper does on Windows. (The wrapper's own
// check of libcef's API revision is made by the stand-in's function behind
// it.) Linked into the executable beside the wrapper.

#include "linux/windows_only_api.h"

int CefRunWinMainWithPreferredStackSize(wWinMainPtr wWinMain,
                                        HINSTANCE hInstance, LPWSTR lpCmdLine,
                                        int nCmdShow) {
  return cef_run_winmain_with_preferred_stack_size(wWinMain, hInstance,
                                                   lpCmdLine, nCmdShow);
}

void CefEnableHighDPISupport() { cef_enable_highdpi_support(); }
