// What pellucid-host passes on of the sub-process's stderr. The renderer
// logs every console line and uncaught exception there, as CEF's log does;
// those reach the host as reports too and are printed once, as rows of the
// output, so the relay leaves them out unless it is verbose. Everything
// else (the stand-in's warnings, crashes, the sanitizers' reports) is
// passed on, marked as the sub-process's and safe for a terminal.
#ifndef STANDIN_HOST_STDERR_RELAY_H_
#define STANDIN_HOST_STDERR_RELAY_H_

#include <string>

namespace cef_standin {
namespace host {

// Whether a line of the renderer's stderr repeats what the host also
// received as a report (a console line or an uncaught exception). The
// renderer escapes page text and writes it only after these prefixes, so a
// page can't make another line look like one of them.
bool RepeatsAReport(const std::string& line);

// The line as the relay writes it: `process_type` (the --type value),
// ": ", the line made safe for a terminal, and a newline. Empty when it is
// left out: a line that repeats a report, unless `verbose`.
std::string RelayedLine(const std::string& process_type, bool verbose,
                        const std::string& line);

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_STDERR_RELAY_H_
