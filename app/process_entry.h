#ifndef PELLUCID_APP_PROCESS_ENTRY_H_
#define PELLUCID_APP_PROCESS_ENTRY_H_

#include <windows.h>

namespace pellucid {

// The process's "type" switch and the value that makes it a renderer.
inline constexpr char kProcessTypeSwitch[] = "type";
inline constexpr char kRendererProcessType[] = "renderer";

// Exit code when libcef can't make a command line: it implements another API
// revision than the one this program was built against.
inline constexpr int kExitIncompatibleCef = 1;

// Runs the sub-process that CEF started: picks the application object for
// the "type" switch, hands it to CEF and returns CEF's exit code (0 for a
// negative one). Without a "type" switch this is not a CEF sub-process and
// the result is 0 at once. Call once, on the main thread; it returns when
// CEF ends the sub-process.
int RunSubProcess(HINSTANCE instance);

}  // namespace pellucid

#endif  // PELLUCID_APP_PROCESS_ENTRY_H_
