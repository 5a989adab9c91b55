/*
 * Converts text between UTF-16 and UTF-8 and renders UTF-16 as JSON literals or shortened terminal
 * text. The functions share no state and differ on lone surrogates: ToUtf8 replaces them, which
 * can't be undone, while JsonString keeps each as an escape.
 */
#include "host/text.h"

#include <cstdio>

#include "common/utf8.h"

namespace cef_standin {
namespace host {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xd800 && unit < 0xdc00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xdc00 && unit < 0xe000; }

}  // namespace

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      // For U+1F600, the pair d83d de00 gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
      standin::AppendUtf8(
          0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00), out);
      ++i;
    } else {
      standin::AppendUtf8(unit, out);  // a lone surrogate becomes U+FFFD
    }
  }
  return out;
}

bool FromUtf8(const std::string& text, std::u16string* out) {
  const std::u32string code_points = standin::DecodeUtf8(text);
  // Decoding replaces every ill-formed sequence, so the text was well-formed
  // exactly when the code points encode back to the same bytes.
  std::string again;
  again.reserve(text.size());
  for (char32_t code_point : code_points)
    standin::AppendUtf8(code_point, again);
  // A U+FFFD really present in the input encodes back to itself and is accepted; one that replaced
  // bad bytes does not match them.
  if (again != text) return false;
  out->clear();
  out->reserve(code_points.size());
  for (char32_t code_point : code_points) {
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      // The reverse of ToUtf8's sum: 0x1f600 less 0x10000 is 0xf600, whose top bits 0x3d give d83d
      // and low ten bits 0x200 give de00.
      out->push_back(static_cast<char16_t>(0xd800 + (code_point >> 10)));
      out->push_back(static_cast<char16_t>(0xdc00 + (code_point & 0x3ff)));
    } else {
      out->push_back(static_cast<char16_t>(code_point));
    }
  }
  return true;
}

std::string JsonString(const std::u16string& text) {
  std::string out = "\"";
  for (char16_t unit : text) {
    switch (unit) {
      case u'"':
        out += "\\\"";
        break;
      case u'\\':
        out += "\\\\";
        break;
      case u'\b':
        out += "\\b";
        break;
      case u'\f':
        out += "\\f";
        break;
      case u'\n':
        out += "\\n";
        break;
      case u'\r':
        out += "\\r";
        break;
      case u'\t':
        out += "\\t";
        break;
      default:
        // DEL (0x7f) is escaped too. A surrogate pair becomes two escapes, as units are taken
        // singly.
        if (unit >= 0x20 && unit < 0x7f) {
          out.push_back(static_cast<char>(unit));
        } else {
          // A unit has at most four hex digits, so an escape needs seven bytes with its
          // terminator.
          char escape[8];
          std::snprintf(escape, sizeof escape, "\\u%04x",
                        static_cast<unsigned>(unit));
          out += escape;
        }
    }
  }
  out += '"';
  return out;
}

std::string TerminalQuotedShort(const std::u16string& text, size_t limit) {
  if (text.size() <= limit) return TerminalQuoted(text);
  size_t cut = limit;
  // With limit 3, "ab" followed by a surrogate pair is cut to 2 units. The check on cut keeps a
  // limit of 0 from indexing before the text.
  if (cut > 0 && IsHighSurrogate(text[cut - 1])) --cut;
  return TerminalQuoted(text.substr(0, cut)) + "... (" +
         std::to_string(text.size()) + " code units)";
}

}  // namespace host
}  // namespace cef_standin
