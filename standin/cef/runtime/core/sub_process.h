// How the stand-in runs a sub-process once CefExecuteProcess has been
// called. Which way it goes is chosen by switches of the process command
// line that only the stand-in reads:
//
//   --standin-report=FILE   report mode: runs CEF's start-up against the
//                           application object, appends a report of what it
//                           saw to FILE and returns --standin-exit-code=N
//                           (default 0). For the entry's process tests.
//   --standin-channel=FD    (Linux) the sub-process talks to the simulated
//                           browser process over the inherited socket FD
//                           (RunChannelSubProcess).
//   neither                 there is no browser process: an error on stderr
//                           and kExitNoBrowserProcess.
#ifndef CEF_STANDIN_RUNTIME_CORE_SUB_PROCESS_H_
#define CEF_STANDIN_RUNTIME_CORE_SUB_PROCESS_H_

#include <string>
#include <vector>

#include "include/cef_app.h"
#include "runtime/core/scheme_registrar.h"

namespace cef_standin {

inline constexpr char kReportSwitch[] = "standin-report";
inline constexpr char kExitCodeSwitch[] = "standin-exit-code";
inline constexpr char kChannelSwitch[] = "standin-channel";

// What CefExecuteProcess returns when it can't run the sub-process: no
// browser process to talk to, or a stand-in switch it can't use.
inline constexpr int kExitNoBrowserProcess = 70;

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

#if !defined(_WIN32)
// Runs the sub-process against the simulated browser process at the other
// end of the stream socket `fd`, until the browser process ends it, and
// returns the exit code the browser process chose. Takes ownership of `fd`.
int RunChannelSubProcess(CefRefPtr<CefApp> app, int fd);
#endif

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CORE_SUB_PROCESS_H_
