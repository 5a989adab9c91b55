// The browser process's event handler; never used by a sub-process.
#ifndef CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
#define CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_

#include "include/cef_base.h"

class CefBrowserProcessHandler : public virtual CefBaseRefCounted {};

#endif  // CEF_INCLUDE_CEF_BROWSER_PROCESS_HANDLER_H_
