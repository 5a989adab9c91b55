// CEF's start-up of a sub-process as the application object sees it, and
// the report that report mode writes of it. Used by CefExecuteProcess and by
// the renderer's end of the channel; depends on neither.
#ifndef CEF_STANDIN_RUNTIME_CORE_STARTUP_H_
#define CEF_STANDIN_RUNTIME_CORE_STARTUP_H_

#include <string>
#include <vector>

#include "include/cef_app.h"
#include "runtime/core/scheme_registrar.h"

namespace cef_standin {

// What the start-up of a sub-process saw of the application object.
struct StartupRecord {
  std::vector<RegisteredScheme> schemes;
  bool render_process_handler = false;
  bool webkit_initialized = false;
};

// CEF's start-up in a sub-process, as far as the application object sees
// it: OnRegisterCustomSchemes with a recording registrar, then
// GetRenderProcessHandler, and OnWebKitInitialized on the handler when
// there is one. (CEF asks for the handler only in renderers; asking in every
// kind shows which application object a process got.) `app` may be null.
StartupRecord RunStartup(CefRefPtr<CefApp> app);

// The report of report mode: the call trace so far, then what the start-up
// saw and the exit code, one `key value` line each:
//   call <Name> [JSON-quoted arguments]   (one per traced call)
//   scheme <name> <options>               (one per AddCustomScheme call)
//   render_process_handler yes|no
//   webkit_initialized yes|no
//   exit_code <N>
std::string FormatReport(const std::vector<std::string>& calls,
                         const StartupRecord& startup, int exit_code);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_STARTUP_H_
