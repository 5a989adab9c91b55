// The conversions behind CefString. CefString holds UTF-16 code units;
// wchar_t is UTF-16 on Windows and UTF-32 elsewhere.

#include <cstdint>

#include "common/utf8.h"
#include "include/internal/cef_string.h"

namespace cef_string_internal {
namespace {

constexpr char32_t kReplacement = standin::kReplacementCharacter;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

void AppendUtf16(char32_t code_point, std::basic_string<char16>& out) {
  if (code_point > 0x10ffff) code_point = kReplacement;
  if (code_point < 0x10000) {
    // Also keeps a surrogate code point as the single unit it stands for.
    out += static_cast<char16>(code_point);
  } else {
    const char32_t offset = code_point - 0x10000;
    out += static_cast<char16>(0xd800 + (offset >> 10));
    out += static_cast<char16>(0xdc00 + (offset & 0x3ff));
  }
}

// Calls `emit` with every code point of the UTF-16 text; a surrogate without
// its partner is passed on as its own value.
template <typename Emit>
void ForEachCodePoint(const char16* text, size_t length, Emit emit) {
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = static_cast<uint16_t>(text[i]);
    if (IsHighSurrogate(unit) && i + 1 < length &&
        IsLowSurrogate(static_cast<uint16_t>(text[i + 1]))) {
      const uint32_t low = static_cast<uint16_t>(text[i + 1]);
      emit(static_cast<char32_t>(0x10000 + ((unit - 0xd800) << 10) +
                                 (low - 0xdc00)));
      ++i;
    } else {
      emit(static_cast<char32_t>(unit));
    }
  }
}

}  // namespace

std::basic_string<char16> Utf8ToUtf16(const char* text, size_t length) {
  std::basic_string<char16> out;
  if (!text) return out;
  // Most text is ASCII (every name and key the product uses): one unit per
  // byte, without decoding into code points first.
  size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80)
    ++ascii;
  if (ascii == length) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char16>(text[i]);
    return out;
  }
  const std::u32string code_points =
      standin::DecodeUtf8(std::string_view(text, length));
  out.reserve(code_points.size());
  for (char32_t code_point : code_points) AppendUtf16(code_point, out);
  return out;
}

std::string Utf16ToUtf8(const char16* text, size_t length) {
  std::string out;
  if (!text) return out;
  out.reserve(length);
  // AppendUtf8 turns a lone surrogate into U+FFFD.
  ForEachCodePoint(text, length, [&out](char32_t code_point) {
    standin::AppendUtf8(code_point, out);
  });
  return out;
}

std::basic_string<char16> WideToUtf16(const wchar_t* text, size_t length) {
  std::basic_string<char16> out;
  if (!text) return out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (sizeof(wchar_t) == sizeof(char16)) {
      out += static_cast<char16>(text[i]);
    } else {
      AppendUtf16(static_cast<char32_t>(text[i]), out);
    }
  }
  return out;
}

std::wstring Utf16ToWide(const char16* text, size_t length) {
  std::wstring out;
  if (!text) return out;
  if (sizeof(wchar_t) == sizeof(char16)) {
    out.assign(reinterpret_cast<const wchar_t*>(text), length);
    return out;
  }
  out.reserve(length);
  ForEachCodePoint(text, length, [&out](char32_t code_point) {
    out += static_cast<wchar_t>(code_point);
  });
  return out;
}

}  // namespace cef_string_internal
