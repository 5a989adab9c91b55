// How the stand-in runs a sub-process once CefExecuteProcess has been
// called. Which way it goes is chosen by switches of the process command
// line that only the stand-in reads:
//
//   --standin-report=FILE   report mode: runs CEF's start-up against the
//                           application object, appends a report of what it
//                           saw to FILE and returns --standin-exit-code=N
//                           (default 0). For the entry's process tests.
//   --standin-channel=FD    the sub-process talks to the simulated
//                           browser process over the inherited socket FD
//                           (RunChannelSubProcess).
//   --standin-report-ring=FD  with --standin-channel: the reports go into
//                           the inherited report ring FD
//                           (wire/report_ring.h).
//   neither                 there is no browser process: an error on stderr
//                           and kExitNoBrowserProcess.
#ifndef CEF_STANDIN_RUNTIME_CHANNEL_SUB_PROCESS_H_
#define CEF_STANDIN_RUNTIME_CHANNEL_SUB_PROCESS_H_

#include "include/cef_app.h"

namespace cef_standin {

inline constexpr char kReportSwitch[] = "standin-report";
inline constexpr char kExitCodeSwitch[] = "standin-exit-code";
inline constexpr char kChannelSwitch[] = "standin-channel";
inline constexpr char kReportRingSwitch[] = "standin-report-ring";

// What CefExecuteProcess returns when it can't run the sub-process: no
// browser process to talk to, or a stand-in switch it can't use.
inline constexpr int kExitNoBrowserProcess = 70;

// Runs the sub-process against the simulated browser process at the other
// end of the stream socket `fd`, until the browser process ends it, and
// returns the exit code the browser process chose. Takes ownership of `fd`
// and of `ring_fd`, the report ring's descriptor (-1: none, reports go over
// the socket).
int RunChannelSubProcess(CefRefPtr<CefApp> app, int fd, int ring_fd = -1);

// As RunChannelSubProcess without a report ring, as a renderer whatever the
// process's command line says: libcef.so's test interface runs one in a
// process that is no sub-process (a tool, a fuzzer).
int RunChannelRenderer(CefRefPtr<CefApp> app, int fd);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_CHANNEL_SUB_PROCESS_H_
