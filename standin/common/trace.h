// The call trace of the stand-ins: one line per traced stand-in call, in the
// order the calls were made, shared by the CEF and the Windows stand-in so
// that a report shows how their calls interleave.
//
// Lines look like `call <Name>` or `call <Name> <arguments>`, where string
// arguments are JSON-quoted (JsonQuote). The trace lives for the whole
// process and may be written to from any thread.
#ifndef PELLUCID_STANDIN_COMMON_TRACE_H_
#define PELLUCID_STANDIN_COMMON_TRACE_H_

#include <string>
#include <string_view>
#include <vector>

namespace standin {

// Appends `call <name>`, or `call <name> <arguments>` when `arguments` is not
// empty.
void TraceCall(std::string_view name, std::string_view arguments = {});

// A copy of the lines traced so far.
std::vector<std::string> TracedCalls();

void ClearTraceForTesting();

// `text` as a JSON string literal in plain ASCII: quotes, backslashes and
// control characters escaped, every code unit outside printable ASCII
// written as \uXXXX. Code units are UTF-16, or for wide text on systems with
// a 32-bit wchar_t, code points (written as surrogate pairs beyond U+FFFF).
// Nothing is lost: lone surrogates keep their value.
std::string JsonQuote(std::u16string_view text);
std::string JsonQuote(std::wstring_view text);

}  // namespace standin

#endif  // PELLUCID_STANDIN_COMMON_TRACE_H_
