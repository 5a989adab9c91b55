// Text conversions of the simulated browser process: UTF-16 strings as the
// channel carries them, UTF-8 as files and terminals have them, and JSON
// string literals that keep every UTF-16 code unit.
#ifndef STANDIN_HOST_TEXT_H_
#define STANDIN_HOST_TEXT_H_

#include <string>

#include "common/terminal_text.h"

namespace cef_standin {
namespace host {

// Lone surrogates become U+FFFD.
std::string ToUtf8(const std::u16string& text);
// False when `text` is not well-formed UTF-8 (`out` is then unspecified).
bool FromUtf8(const std::string& text, std::u16string* out);
// A JSON string literal, quotes included: printable ASCII as it is, the
// short escapes for quote, backslash and \b \f \n \r \t, and \uXXXX
// (lower-case hex) for every other code unit, so that lone surrogates and
// everything outside ASCII survive any reader.
std::string JsonString(const std::u16string& text);

// Text for a terminal, which a page must not be able to steer: the
// renderer's stderr goes through the same escaping (common/terminal_text.h).
using standin::TerminalQuoted;
using standin::TerminalSafe;
using standin::TerminalSafeBytes;
// TerminalQuoted of the first `limit` code units, and how long the whole
// text is when it is longer.
std::string TerminalQuotedShort(const std::u16string& text, size_t limit = 200);

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_TEXT_H_
