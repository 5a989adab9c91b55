/*
 * Converts between UTF-8 and code points without ever failing: what can't be represented becomes
 * kReplacementCharacter. Decoding picks length and second-byte bounds from the lead byte, then
 * checks and collects the continuation bytes. Encoding chooses one to four bytes by the size of
 * the value.
 */
#include "common/utf8.h"

#include <cstdint>

namespace standin {

std::u32string DecodeUtf8(std::string_view text) {
  std::u32string out;
  // An upper bound, since each code point takes at least one byte of input.
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    const uint8_t lead = static_cast<uint8_t>(text[i]);
    if (lead < 0x80) {
      out += static_cast<char32_t>(lead);
      ++i;
      continue;
    }
    // The number of continuation bytes and the range the first of them must
    // lie in; the narrow ranges exclude overlong forms, surrogates and
    // values above U+10FFFF.
    size_t count = 0;
    uint8_t low = 0x80, high = 0xbf;
    char32_t value = 0;
    if (lead >= 0xc2 && lead <= 0xdf) {
      count = 1;
      value = lead & 0x1f;
    } else if (lead >= 0xe0 && lead <= 0xef) {
      count = 2;
      value = lead & 0x0f;
      if (lead == 0xe0) low = 0xa0;
      if (lead == 0xed) high = 0x9f;
    } else if (lead >= 0xf0 && lead <= 0xf4) {
      count = 3;
      value = lead & 0x07;
      if (lead == 0xf0) low = 0x90;
      if (lead == 0xf4) high = 0x8f;
    } else {
      // Stray continuation bytes, c0 and c1 (which could only start overlong forms) and f5 to ff
      // end up here.
      out += kReplacementCharacter;
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool complete = true;
    for (size_t k = 0; k < count; ++k, ++j) {
      if (j >= text.size()) {
        complete = false;
        break;
      }
      const uint8_t byte = static_cast<uint8_t>(text[j]);
      // Only the first continuation byte has the narrowed range. For e0 80 the 80 is below a0, so
      // e0 is replaced alone and 80 is then replaced as a stray byte.
      const uint8_t min = k == 0 ? low : 0x80;
      const uint8_t max = k == 0 ? high : 0xbf;
      if (byte < min || byte > max) {
        complete = false;
        break;
      }
      value = (value << 6) | (byte & 0x3f);
    }
    // An incomplete sequence is replaced as a whole, and decoding resumes at
    // the byte that broke it.
    out += complete ? value : kReplacementCharacter;
    // j is at least i + 1, so the loop always advances. For e2 82 41 it stops at 41, giving one
    // U+FFFD and then "A".
    i = j;
  }
  return out;
}

void AppendUtf8(char32_t code_point, std::string& out) {
  // Replaced before the length is chosen, so the result is always well-formed.
  if ((code_point >= 0xd800 && code_point <= 0xdfff) || code_point > 0x10ffff)
    code_point = kReplacementCharacter;
  if (code_point < 0x80) {
    out += static_cast<char>(code_point);
  } else if (code_point < 0x800) {
    out += static_cast<char>(0xc0 | (code_point >> 6));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else if (code_point < 0x10000) {
    // The lead byte takes the top four bits and the others six each: 0x20ac becomes e2 82 ac.
    out += static_cast<char>(0xe0 | (code_point >> 12));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  } else {
    out += static_cast<char>(0xf0 | (code_point >> 18));
    out += static_cast<char>(0x80 | ((code_point >> 12) & 0x3f));
    out += static_cast<char>(0x80 | ((code_point >> 6) & 0x3f));
    out += static_cast<char>(0x80 | (code_point & 0x3f));
  }
}

}  // namespace standin
