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

// Makes the process DPI-aware. Call before any other CEF function.
void CefEnableHighDPISupport();

#endif  // CEF_INCLUDE_INTERNAL_CEF_WIN_H_
