// CefInitialize and CefShutdown of the browser process: what the client
// initialized CEF with, while it is initialized. The thread that called
// CefInitialize is CEF's TID_UI until CefShutdown.
#ifndef CEF_STANDIN_RUNTIME_BROWSER_BROWSER_SETTINGS_H_
#define CEF_STANDIN_RUNTIME_BROWSER_BROWSER_SETTINGS_H_

#include <string>

namespace cef_standin {
namespace browser {

// CefSettings.browser_subprocess_path (UTF-8) of the CefInitialize in
// force; empty before it and after CefShutdown.
std::string SubProcessPath();

}  // namespace browser
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_BROWSER_BROWSER_SETTINGS_H_
