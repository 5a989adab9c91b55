// The call trace and the failure messages of the stand-in libcef.dll.
//
// The trace holds one line per traced C API call, in the order made,
// `call <name>` or `call <name> <arguments>` (string arguments JSON-quoted
// by JsonQuote), and the lines of the renderer's record; the report of
// cef_execute_process starts with it. It lives
// for the whole process and may be written from any thread.
#ifndef PELLUCID_STANDIN_CEF_DLL_TRACE_H_
#define PELLUCID_STANDIN_CEF_DLL_TRACE_H_

#include <string>
#include <string_view>
#include <vector>

namespace cef_dll {

void TraceCall(std::string_view name, std::string_view arguments = {});

// Adds `line` to the trace as it stands: what the renderer saw ("message
// {...}", "threw \"...\"", ...), in order with the calls.
void TraceLine(std::string line);

// A copy of the lines traced so far.
std::vector<std::string> TracedCalls();

// `text` (UTF-16) as a JSON string literal in plain ASCII: quotes,
// backslashes and control characters escaped, every code unit outside
// printable ASCII written as \uXXXX.
std::string JsonQuote(std::wstring_view text);

// Writes "libcef stand-in: <text>" and a line end to stderr.
void PrintError(const std::string& text);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_TRACE_H_
