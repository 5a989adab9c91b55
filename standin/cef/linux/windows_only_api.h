// The part of CEF's API that CEF declares for Windows only
// (include/internal/cef_win.h) and the product calls, for the Linux build.
//
// The product's entry is Windows code, one copy for every platform. CEF's
// Linux headers don't declare CefEnableHighDPISupport or
// CefRunWinMainWithPreferredStackSize, so the Linux build force-includes
// this header (-include, from standin/cef/CMakeLists.txt) into every C++
// source that builds against pellucid_cef. It declares them as cef_win.h
// does, over the Windows stand-in's types, with the C functions of libcef
// behind them as cef_app_win.h declares them. No product source includes it
// by name.
//
// As on Windows, the client's definitions of the C++ functions (which the
// wrapper has for Windows only; linux/windows_only_wrapper.cc for Linux)
// call libcef's C functions, and libcef defines those over its own C++
// functions (glue/windows_only_exports.cc, over runtime/core and
// runtime/channel).
#ifndef CEF_STANDIN_LINUX_WINDOWS_ONLY_API_H_
#define CEF_STANDIN_LINUX_WINDOWS_ONLY_API_H_

#include <windows.h>

#include "include/internal/cef_export.h"

// Does nothing on Linux; on Windows it turns on high-DPI support before any
// window exists.
void CefEnableHighDPISupport();

typedef int(APIENTRY* wWinMainPtr)(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                                   LPWSTR lpCmdLine, int nCmdShow);

// Runs `wWinMain` on a main thread with a large enough stack and returns its
// result (>= 0); returns -1 at once when called from that run, meaning that
// the caller goes on with the rest of its entry point.
int CefRunWinMainWithPreferredStackSize(wWinMainPtr wWinMain,
                                        HINSTANCE hInstance, LPWSTR lpCmdLine,
                                        int nCmdShow);

extern "C" {
CEF_EXPORT int cef_run_winmain_with_preferred_stack_size(wWinMainPtr wWinMain,
                                                         HINSTANCE hInstance,
                                                         LPWSTR lpCmdLine,
                                                         int nCmdShow);
CEF_EXPORT void cef_enable_highdpi_support(void);
}

#endif  // CEF_STANDIN_LINUX_WINDOWS_ONLY_API_H_
