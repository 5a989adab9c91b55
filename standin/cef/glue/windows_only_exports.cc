// libcef's Windows-only exports (libcef_dll2.cc defines them for Windows
// only), for Linux: each calls libcef's C++ function of the same name, as on
// Windows.

#include "linux/windows_only_api.h"

CEF_EXPORT int cef_run_winmain_with_preferred_stack_size(wWinMainPtr wWinMain,
                                                         HINSTANCE hInstance,
                                                         LPWSTR lpCmdLine,
                                                         int nCmdShow) {
  return CefRunWinMainWithPreferredStackSize(wWinMain, hInstance, lpCmdLine,
                                             nCmdShow);
}

CEF_EXPORT void cef_enable_highdpi_support(void) { CefEnableHighDPISupport(); }
