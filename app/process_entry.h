#ifndef PELLUCID_APP_PROCESS_ENTRY_H_
#define PELLUCID_APP_PROCESS_ENTRY_H_

#include <windows.h>

namespace pellucid {

// The process's "type" switch and the value that makes it a renderer.
inline constexpr char kProcessTypeSwitch[] = "type";
inline constexpr char kRendererProcessType[] = "renderer";

// Exit code when libcef implements another API revision than the one this
// program was built against: its API hash differs from the headers', or it
// can't make a command line.
inline constexpr int kExitIncompatibleCef = 1;

// What wWinMain does, with its arguments: takes the current directory out of
// the library search order, checks that libcef's API hash is the headers'
// (kExitIncompatibleCef otherwise: the wrapper would refuse every call and
// the process would end with 0), moves the main thread onto the larger
// stack that CEF needs (CefRunWinMainWithPreferredStackSize), and there
// runs RunSubProcess. Returns the exit code. Call once, on the main thread,
// first thing in the process.
int RunProcessEntry(HINSTANCE instance, LPWSTR command_line, int show_command);

// Runs the sub-process that CEF started: picks the application object for
// the "type" switch, hands it to CEF and returns CEF's exit code (0 for a
// negative one). Without a "type" switch this is not a CEF sub-process and
// the result is 0 at once. Call once, on the main thread; it returns when
// CEF ends the sub-process.
int RunSubProcess(HINSTANCE instance);

}  // namespace pellucid

#endif  // PELLUCID_APP_PROCESS_ENTRY_H_
