/*
 * Turns UTF-16 text or raw bytes into UTF-8 that a terminal shows and does not act on. Both inputs
 * are first cut into code points, by pairing surrogates or by strict UTF-8 matching, and
 * AppendForTerminal then decides for a code point whether it is copied or escaped. Valid surrogate
 * pairs skip that step and are encoded directly. Bytes that fit no well-formed sequence are
 * written in hex one by one, so they stay distinguishable in the output.
 */
#include "common/terminal_text.h"

#include <cstdio>

#include "common/utf8.h"

namespace standin {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xd800 && unit < 0xdc00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xdc00 && unit < 0xe000; }

// What a terminal acts on or reorders rather than shows.
bool IsUnsafeForTerminal(char32_t c) {
  return c < 0x20 || (c >= 0x7f && c <= 0x9f) || (c >= 0x202a && c <= 0x202e) ||
         (c >= 0x2066 && c <= 0x2069);
}

// "\uXXXX" (the code points escaped here are all below U+10000).
void AppendEscape(char32_t c, std::string& out) {
  // Six characters and the terminating null fit easily; the mask keeps the number at four hex
  // digits.
  char escape[16];
  std::snprintf(escape, sizeof escape, "\\u%04x",
                static_cast<unsigned>(c & 0xffff));
  out += escape;
}

// One code point of a terminal text; surrogates here are lone ones.
void AppendForTerminal(char32_t c, bool quoted, std::string& out) {
  switch (c) {
    case '\n':
      out += "\\n";
      return;
    case '\r':
      out += "\\r";
      return;
    case '\t':
      out += "\\t";
      return;
    case '"':
    case '\\':
      // Without quotes a backslash stays single, which is why text that was already escaped comes
      // through a second pass unchanged.
      if (quoted) out += '\\';
      out += static_cast<char>(c);
      return;
  }
  // The surrogate test matters for UTF-16 input only, since Utf8SequenceAt rejects encoded
  // surrogates. AppendUtf8 would turn a lone one into U+FFFD and lose its value.
  if (IsUnsafeForTerminal(c) || (c >= 0xd800 && c < 0xe000)) {
    AppendEscape(c, out);
  } else {
    AppendUtf8(c, out);
  }
}

std::string ForTerminal(const std::u16string& text, bool quoted) {
  std::string out;
  out.reserve(text.size() + 2);
  if (quoted) out += '"';
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    // The bound is checked before the next unit is read, so a high surrogate at the end of the
    // text counts as a lone one.
    if (IsHighSurrogate(unit) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      // For d83d de00 this gives 0x10000 + (0x3d << 10) + 0x200 = 0x1f600.
      AppendUtf8(0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00),
                 out);
      ++i;
    } else {
      AppendForTerminal(unit, quoted, out);
    }
  }
  if (quoted) out += '"';
  return out;
}

// The length of the well-formed UTF-8 sequence at `i` (0 when there is
// none), with its code point in `code_point`.
size_t Utf8SequenceAt(const std::string& bytes, size_t i,
                      char32_t* code_point) {
  const auto byte = [&bytes](size_t at) {
    return static_cast<unsigned char>(bytes[at]);
  };
  const unsigned char lead = byte(i);
  if (lead < 0x80) {
    *code_point = lead;
    return 1;
  }
  size_t length;
  char32_t value;
  // Bounds for the second byte only; later bytes may be anything from 0x80 to 0xbf. The narrowed
  // bounds keep out overlong forms, surrogates and values above U+10FFFF.
  unsigned char low = 0x80;
  unsigned char high = 0xbf;
  if (lead >= 0xc2 && lead <= 0xdf) {
    length = 2;
    value = lead & 0x1f;
  } else if (lead >= 0xe0 && lead <= 0xef) {
    length = 3;
    value = lead & 0x0f;
    if (lead == 0xe0) low = 0xa0;
    if (lead == 0xed) high = 0x9f;  // no surrogates
  } else if (lead >= 0xf0 && lead <= 0xf4) {
    length = 4;
    value = lead & 0x07;
    if (lead == 0xf0) low = 0x90;
    if (lead == 0xf4) high = 0x8f;
  } else {
    return 0;
  }
  if (i + length > bytes.size()) return 0;
  for (size_t k = 1; k < length; ++k) {
    const unsigned char next = byte(i + k);
    if (next < (k == 1 ? low : 0x80) || next > (k == 1 ? high : 0xbf)) {
      return 0;
    }
    // Each continuation byte adds six bits: e2 82 ac goes from 0x2 to 0x82 to 0x20ac.
    value = (value << 6) | (next & 0x3f);
  }
  *code_point = value;
  return length;
}

}  // namespace

std::string TerminalSafe(const std::u16string& text) {
  return ForTerminal(text, /*quoted=*/false);
}

std::string TerminalQuoted(const std::u16string& text) {
  return ForTerminal(text, /*quoted=*/true);
}

std::string TerminalSafeBytes(const std::string& bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (size_t i = 0; i < bytes.size();) {
    char32_t code_point = 0;
    const size_t length = Utf8SequenceAt(bytes, i, &code_point);
    if (length == 0) {
      char escape[8];
      // The cast to unsigned char keeps a negative char from being printed as a wide sign-extended
      // number.
      std::snprintf(escape, sizeof escape, "\\x%02x",
                    static_cast<unsigned char>(bytes[i]));
      out += escape;
      // Only one byte is consumed, so the rest is examined afresh: e2 82 41 comes out as
      // \xe2\x82A.
      ++i;
      continue;
    }
    AppendForTerminal(code_point, /*quoted=*/false, out);
    i += length;
  }
  return out;
}

}  // namespace standin
