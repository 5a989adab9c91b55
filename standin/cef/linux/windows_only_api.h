// The part of CEF's API that CEF declares for Windows only
// (include/internal/cef_win.h) and the product calls, for the Linux build.
//
// The product's entry is Windows code, one copy for every platform. CEF's
// Linux headers don't declare CefEnableHighDPISupport or
// CefRunWinMainWithPreferredStackSize, so the Linux build force-includes
// this header (-include, from standin/cef/CMakeLists.txt) into every C++
// source that builds against pellucid_cef. It declares them as cef_win.h
// does, over the Windows stand-in's types; the stand-in defines them
// (runtime/core). No source includes it by name.
#ifndef CEF_STANDIN_LINUX_WINDOWS_ONLY_API_H_
#define CEF_STANDIN_LINUX_WINDOWS_ONLY_API_H_

#include <windows.h>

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

#endif  // CEF_STANDIN_LINUX_WINDOWS_ONLY_API_H_
