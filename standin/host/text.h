// Text conversions of the simulated browser process: UTF-16 strings as the
// channel carries them, UTF-8 as files and terminals have them, and JSON
// string literals that keep every UTF-16 code unit.
#ifndef STANDIN_HOST_TEXT_H_
#define STANDIN_HOST_TEXT_H_

#include <string>

namespace cef_standin {
namespace browser {

// Lone surrogates become U+FFFD.
std::string ToUtf8(const std::u16string& text);
// False when `text` is not well-formed UTF-8 (`out` is then unspecified).
bool FromUtf8(const std::string& text, std::u16string* out);
// A JSON string literal, quotes included: printable ASCII as it is, the
// short escapes for quote, backslash and \b \f \n \r \t, and \uXXXX
// (lower-case hex) for every other code unit, so that lone surrogates and
// everything outside ASCII survive any reader.
std::string JsonString(const std::u16string& text);

// Text for a terminal, which a page must not be able to steer: printable
// text as it is, and JSON-style escapes (\n, \t, \u001b, \u202e...) for C0
// and C1 control characters, DEL, the bidirectional embeddings, overrides
// and isolates (U+202A..U+202E, U+2066..U+2069) and lone surrogates.
std::string TerminalSafe(const std::u16string& text);
// The same in double quotes, with quote and backslash escaped as well.
std::string TerminalQuoted(const std::u16string& text);
// Bytes that ought to be UTF-8 (what a sub-process writes to stderr), as
// TerminalSafe writes them, with \xNN for each byte that is not UTF-8.
std::string TerminalSafeBytes(const std::string& bytes);
// TerminalQuoted of the first `limit` code units, and how long the whole
// text is when it is longer.
std::string TerminalQuotedShort(const std::u16string& text, size_t limit = 200);

}  // namespace browser
}  // namespace cef_standin

#endif  // STANDIN_HOST_TEXT_H_
