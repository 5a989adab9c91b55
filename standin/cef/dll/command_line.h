// The command-line objects of the stand-in libcef.dll (cef_command_line_t),
// parsed by Windows' rules as CEF's are: CommandLineToArgvW splits the text,
// switches start with "--", "-" or "/" and end at "=", their names are
// ASCII-lowercased, the last of a name wins, and a bare "--" ends the
// switches.
#ifndef PELLUCID_STANDIN_CEF_DLL_COMMAND_LINE_H_
#define PELLUCID_STANDIN_CEF_DLL_COMMAND_LINE_H_

// <cstring> first: CEF's string header uses strlen without it.
#include <cstring>
#include <string>

#include "include/capi/cef_command_line_capi.h"

namespace cef_dll {

// A new command line with one reference, which the caller owns (release it
// through base.release). A `traced` one adds the calls that the entry makes
// on it to the trace. Any thread may use the object; its state is not
// locked, so one thread at a time.
cef_command_line_t* NewCommandLine(bool traced);

// The value of switch `name` (lowercase) of `command_line`, which the stand-in
// made; empty when it has none.
bool HasSwitch(cef_command_line_t* command_line, const std::wstring& name);
std::wstring GetSwitchValue(cef_command_line_t* command_line,
                            const std::wstring& name);

// Fills `command_line` from `text`, as init_from_string does.
void InitFromString(cef_command_line_t* command_line, const std::wstring& text);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_COMMAND_LINE_H_
