// Text for a terminal, which page script must not be able to steer: what
// the simulated renderer writes to its stderr and what pellucid-host prints
// both go through these.
#ifndef PELLUCID_STANDIN_COMMON_TERMINAL_TEXT_H_
#define PELLUCID_STANDIN_COMMON_TERMINAL_TEXT_H_

#include <string>

namespace standin {

// Printable text as it is (UTF-8), and JSON-style escapes (\n, \t, \u001b,
// \u202e...) for C0 and C1 control characters, DEL, the bidirectional
// embeddings, overrides and isolates (U+202A..U+202E, U+2066..U+2069) and
// lone surrogates. The result is printable and escapes nothing twice when
// passed through TerminalSafeBytes again.
std::string TerminalSafe(const std::u16string& text);
// The same in double quotes, with quote and backslash escaped as well.
std::string TerminalQuoted(const std::u16string& text);
// Bytes that ought to be UTF-8 (what a sub-process writes to stderr), as
// TerminalSafe writes them, with \xNN for each byte that is not UTF-8.
std::string TerminalSafeBytes(const std::string& bytes);

}  // namespace standin

#endif  // PELLUCID_STANDIN_COMMON_TERMINAL_TEXT_H_
