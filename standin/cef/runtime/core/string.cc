// libcef's string functions (include/internal/cef_string_*.h), on which
// CefString, CefStringList and CefStringMap are built. Text is UTF-16 in
// CefString; wchar_t is UTF-16 on Windows and UTF-32 elsewhere. As in
// libcef, a conversion writes its output even when the input is malformed
// (malformed parts become U+FFFD) and then returns 0.

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "common/utf8.h"
#include "include/internal/cef_string.h"
#include "include/internal/cef_string_list.h"
#include "include/internal/cef_string_map.h"
#include "include/internal/cef_string_multimap.h"

namespace cef_standin {
namespace {

constexpr char32_t kReplacement = standin::kReplacementCharacter;

bool IsHighSurrogate(uint32_t unit) { return unit >= 0xd800 && unit <= 0xdbff; }
bool IsLowSurrogate(uint32_t unit) { return unit >= 0xdc00 && unit <= 0xdfff; }

void AppendUtf16(char32_t code_point, std::u16string& out) {
  if (code_point > 0x10ffff) code_point = kReplacement;
  if (code_point < 0x10000) {
    // Also keeps a surrogate code point as the single unit it stands for.
    out += static_cast<char16_t>(code_point);
  } else {
    const char32_t offset = code_point - 0x10000;
    out += static_cast<char16_t>(0xd800 + (offset >> 10));
    out += static_cast<char16_t>(0xdc00 + (offset & 0x3ff));
  }
}

// Calls `emit` with every code point of the UTF-16 text; a surrogate without
// its partner is passed on as its own value.
template <typename Emit>
void ForEachCodePoint(const char16_t* text, size_t length, Emit emit) {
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

std::u16string Utf8ToUtf16(const char* text, size_t length) {
  std::u16string out;
  if (!text) return out;
  // Most text is ASCII (every name and key the product uses): one unit per
  // byte, without decoding into code points first.
  size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80)
    ++ascii;
  if (ascii == length) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char16_t>(text[i]);
    return out;
  }
  const std::u32string code_points =
      standin::DecodeUtf8(std::string_view(text, length));
  out.reserve(code_points.size());
  for (char32_t code_point : code_points) AppendUtf16(code_point, out);
  return out;
}

std::string Utf16ToUtf8(const char16_t* text, size_t length) {
  std::string out;
  if (!text) return out;
  size_t ascii = 0;
  while (ascii < length && text[ascii] < 0x80) ++ascii;
  if (ascii == length) {
    out.resize(length);
    for (size_t i = 0; i < length; ++i) out[i] = static_cast<char>(text[i]);
    return out;
  }
  out.reserve(length);
  // AppendUtf8 turns a lone surrogate into U+FFFD.
  ForEachCodePoint(text, length, [&out](char32_t code_point) {
    standin::AppendUtf8(code_point, out);
  });
  return out;
}

std::u16string WideToUtf16(const wchar_t* text, size_t length) {
  std::u16string out;
  if (!text) return out;
  out.reserve(length);
  for (size_t i = 0; i < length; ++i) {
    if (sizeof(wchar_t) == sizeof(char16_t)) {
      out += static_cast<char16_t>(text[i]);
    } else {
      AppendUtf16(static_cast<char32_t>(text[i]), out);
    }
  }
  return out;
}

std::wstring Utf16ToWide(const char16_t* text, size_t length) {
  std::wstring out;
  if (!text) return out;
  if (sizeof(wchar_t) == sizeof(char16_t)) {
    out.assign(reinterpret_cast<const wchar_t*>(text), length);
    return out;
  }
  out.reserve(length);
  ForEachCodePoint(text, length, [&out](char32_t code_point) {
    out += static_cast<wchar_t>(code_point);
  });
  return out;
}

// Whether `text` is well-formed: every surrogate paired.
bool IsWellFormedUtf16(const char16_t* text, size_t length) {
  for (size_t i = 0; i < length; ++i) {
    const uint32_t unit = text[i];
    if (IsHighSurrogate(unit)) {
      if (i + 1 >= length || !IsLowSurrogate(text[i + 1])) return false;
      ++i;
    } else if (IsLowSurrogate(unit)) {
      return false;
    }
  }
  return true;
}

// Whether `text` is well-formed UTF-8: it survives decoding and encoding
// again unchanged.
bool IsWellFormedUtf8(const char* text, size_t length) {
  // Most text is ASCII (every name the product and CEF's router use).
  size_t ascii = 0;
  while (ascii < length && static_cast<unsigned char>(text[ascii]) < 0x80)
    ++ascii;
  if (ascii == length) return true;
  std::string again;
  again.reserve(length);
  for (char32_t code_point :
       standin::DecodeUtf8(std::string_view(text, length))) {
    standin::AppendUtf8(code_point, again);
  }
  return again == std::string_view(text, length);
}

template <typename Char>
void FreeChars(Char* text) {
  delete[] text;
}

// Sets `output` to a new copy of `text`, freeing what it held.
template <typename Char, typename Struct>
void Assign(const Char* text, size_t length, Struct* output) {
  Char* copy = new Char[length + 1];
  if (length) std::memcpy(copy, text, length * sizeof(Char));
  copy[length] = 0;
  if (output->dtor && output->str) output->dtor(output->str);
  output->str = copy;
  output->length = length;
  output->dtor = &FreeChars<Char>;
}

template <typename Char, typename Struct>
int Set(const Char* src, size_t src_len, Struct* output, int copy) {
  if (!output) return 0;
  if (output->dtor && output->str) output->dtor(output->str);
  output->str = nullptr;
  output->length = 0;
  output->dtor = nullptr;
  if (!src || src_len == 0) return 1;
  if (copy) {
    Assign(src, src_len, output);
  } else {
    output->str = const_cast<Char*>(src);
    output->length = src_len;
  }
  return 1;
}

template <typename Struct>
void Clear(Struct* str) {
  if (!str) return;
  if (str->dtor && str->str) str->dtor(str->str);
  str->str = nullptr;
  str->length = 0;
  str->dtor = nullptr;
}

template <typename Struct>
int Compare(const Struct* a, const Struct* b) {
  const size_t a_length = a ? a->length : 0;
  const size_t b_length = b ? b->length : 0;
  const size_t common = a_length < b_length ? a_length : b_length;
  for (size_t i = 0; i < common; ++i) {
    if (a->str[i] != b->str[i]) return a->str[i] < b->str[i] ? -1 : 1;
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

const char16_t* Units(const char16* text) {
  return reinterpret_cast<const char16_t*>(text);
}

void AssignUtf16(const std::u16string& text, cef_string_utf16_t* output) {
  Clear(output);
  if (!text.empty())
    Assign(reinterpret_cast<const char16*>(text.data()), text.size(), output);
}

// Sets `output` to `text` when it is all ASCII (every name and key of the
// product and of CEF's router, converted on each call, UTF-8 to UTF-16 and,
// for the router's name checks, back), one unit per unit straight into the
// new buffer; false, and `output` untouched, otherwise.
template <typename From, typename Struct>
bool AssignAscii(const From* text, size_t length, Struct* output) {
  using To = std::remove_pointer_t<decltype(output->str)>;
  if (!text || length == 0 || !output) return false;
  for (size_t i = 0; i < length; ++i) {
    if (static_cast<std::make_unsigned_t<From>>(text[i]) >= 0x80) return false;
  }
  To* copy = new To[length + 1];
  for (size_t i = 0; i < length; ++i) copy[i] = static_cast<To>(text[i]);
  copy[length] = 0;
  Clear(output);
  output->str = copy;
  output->length = length;
  output->dtor = &FreeChars<To>;
  return true;
}

// A CefStringList, CefStringMap or CefStringMultimap behind its handle.
using StringList = std::vector<CefString>;
using StringPairs = std::vector<std::pair<CefString, CefString>>;

StringPairs* Pairs(void* handle) { return static_cast<StringPairs*>(handle); }

CefString Copy(const cef_string_t* text) {
  return text ? CefString(text->str, text->length, true) : CefString();
}

int Give(const CefString& text, cef_string_t* out) {
  return out ? cef_string_set(text.c_str(), text.length(), out, true) : 0;
}

}  // namespace
}  // namespace cef_standin

using cef_standin::Copy;
using cef_standin::Give;
using cef_standin::Pairs;
using cef_standin::Units;

extern "C" {

int cef_string_wide_set(const wchar_t* src, size_t src_len,
                        cef_string_wide_t* output, int copy) {
  return cef_standin::Set(src, src_len, output, copy);
}
int cef_string_utf8_set(const char* src, size_t src_len,
                        cef_string_utf8_t* output, int copy) {
  return cef_standin::Set(src, src_len, output, copy);
}
int cef_string_utf16_set(const char16* src, size_t src_len,
                         cef_string_utf16_t* output, int copy) {
  return cef_standin::Set(src, src_len, output, copy);
}

void cef_string_wide_clear(cef_string_wide_t* str) { cef_standin::Clear(str); }
void cef_string_utf8_clear(cef_string_utf8_t* str) { cef_standin::Clear(str); }
void cef_string_utf16_clear(cef_string_utf16_t* str) {
  cef_standin::Clear(str);
}

int cef_string_wide_cmp(const cef_string_wide_t* str1,
                        const cef_string_wide_t* str2) {
  return cef_standin::Compare(str1, str2);
}
int cef_string_utf8_cmp(const cef_string_utf8_t* str1,
                        const cef_string_utf8_t* str2) {
  return cef_standin::Compare(str1, str2);
}
int cef_string_utf16_cmp(const cef_string_utf16_t* str1,
                         const cef_string_utf16_t* str2) {
  return cef_standin::Compare(str1, str2);
}

int cef_string_wide_to_utf8(const wchar_t* src, size_t src_len,
                            cef_string_utf8_t* output) {
  const std::u16string utf16 = cef_standin::WideToUtf16(src, src_len);
  const std::string utf8 = cef_standin::Utf16ToUtf8(utf16.data(), utf16.size());
  cef_standin::Clear(output);
  if (!utf8.empty()) cef_standin::Assign(utf8.data(), utf8.size(), output);
  return cef_standin::IsWellFormedUtf16(utf16.data(), utf16.size());
}
int cef_string_utf8_to_wide(const char* src, size_t src_len,
                            cef_string_wide_t* output) {
  const std::u16string utf16 = cef_standin::Utf8ToUtf16(src, src_len);
  const std::wstring wide =
      cef_standin::Utf16ToWide(utf16.data(), utf16.size());
  cef_standin::Clear(output);
  if (!wide.empty()) cef_standin::Assign(wide.data(), wide.size(), output);
  return src_len == 0 || cef_standin::IsWellFormedUtf8(src, src_len);
}
int cef_string_wide_to_utf16(const wchar_t* src, size_t src_len,
                             cef_string_utf16_t* output) {
  const std::u16string utf16 = cef_standin::WideToUtf16(src, src_len);
  cef_standin::AssignUtf16(utf16, output);
  return cef_standin::IsWellFormedUtf16(utf16.data(), utf16.size());
}
int cef_string_utf16_to_wide(const char16* src, size_t src_len,
                             cef_string_wide_t* output) {
  const std::wstring wide = cef_standin::Utf16ToWide(Units(src), src_len);
  cef_standin::Clear(output);
  if (!wide.empty()) cef_standin::Assign(wide.data(), wide.size(), output);
  return cef_standin::IsWellFormedUtf16(Units(src), src ? src_len : 0);
}
int cef_string_utf8_to_utf16(const char* src, size_t src_len,
                             cef_string_utf16_t* output) {
  if (cef_standin::AssignAscii(src, src_len, output)) return 1;
  cef_standin::AssignUtf16(cef_standin::Utf8ToUtf16(src, src_len), output);
  return !src || src_len == 0 || cef_standin::IsWellFormedUtf8(src, src_len);
}
int cef_string_utf16_to_utf8(const char16* src, size_t src_len,
                             cef_string_utf8_t* output) {
  if (cef_standin::AssignAscii(Units(src), src_len, output)) return 1;
  const std::string utf8 = cef_standin::Utf16ToUtf8(Units(src), src_len);
  cef_standin::Clear(output);
  if (!utf8.empty()) cef_standin::Assign(utf8.data(), utf8.size(), output);
  return cef_standin::IsWellFormedUtf16(Units(src), src ? src_len : 0);
}

int cef_string_ascii_to_wide(const char* src, size_t src_len,
                             cef_string_wide_t* output) {
  std::wstring wide;
  wide.reserve(src_len);
  for (size_t i = 0; src && i < src_len; ++i)
    wide += static_cast<wchar_t>(static_cast<unsigned char>(src[i]));
  cef_standin::Clear(output);
  if (!wide.empty()) cef_standin::Assign(wide.data(), wide.size(), output);
  return 1;
}
int cef_string_ascii_to_utf16(const char* src, size_t src_len,
                              cef_string_utf16_t* output) {
  std::u16string utf16;
  utf16.reserve(src_len);
  for (size_t i = 0; src && i < src_len; ++i)
    utf16 += static_cast<char16_t>(static_cast<unsigned char>(src[i]));
  cef_standin::AssignUtf16(utf16, output);
  return 1;
}

cef_string_userfree_wide_t cef_string_userfree_wide_alloc(void) {
  return new cef_string_wide_t{};
}
cef_string_userfree_utf8_t cef_string_userfree_utf8_alloc(void) {
  return new cef_string_utf8_t{};
}
cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc(void) {
  return new cef_string_utf16_t{};
}
void cef_string_userfree_wide_free(cef_string_userfree_wide_t str) {
  cef_standin::Clear(str);
  delete str;
}
void cef_string_userfree_utf8_free(cef_string_userfree_utf8_t str) {
  cef_standin::Clear(str);
  delete str;
}
void cef_string_userfree_utf16_free(cef_string_userfree_utf16_t str) {
  cef_standin::Clear(str);
  delete str;
}

// Case mapping of the ASCII letters only; libcef maps every letter with
// ICU. Nothing in this project's tests relies on more.
int cef_string_utf16_to_lower(const char16* src, size_t src_len,
                              cef_string_utf16_t* output) {
  std::u16string text(Units(src), src ? src_len : 0);
  for (char16_t& unit : text) {
    if (unit >= u'A' && unit <= u'Z') unit = unit - u'A' + u'a';
  }
  cef_standin::AssignUtf16(text, output);
  return 1;
}
int cef_string_utf16_to_upper(const char16* src, size_t src_len,
                              cef_string_utf16_t* output) {
  std::u16string text(Units(src), src ? src_len : 0);
  for (char16_t& unit : text) {
    if (unit >= u'a' && unit <= u'z') unit = unit - u'a' + u'A';
  }
  cef_standin::AssignUtf16(text, output);
  return 1;
}

// String lists.
cef_string_list_t cef_string_list_alloc(void) {
  return new cef_standin::StringList();
}
size_t cef_string_list_size(cef_string_list_t list) {
  return list ? static_cast<cef_standin::StringList*>(list)->size() : 0;
}
int cef_string_list_value(cef_string_list_t list, size_t index,
                          cef_string_t* value) {
  auto* strings = static_cast<cef_standin::StringList*>(list);
  if (!strings || !value || index >= strings->size()) return 0;
  const CefString& entry = (*strings)[index];
  return cef_string_set(entry.c_str(), entry.length(), value, true);
}
void cef_string_list_append(cef_string_list_t list, const cef_string_t* value) {
  if (!list) return;
  static_cast<cef_standin::StringList*>(list)->push_back(
      value ? CefString(value->str, value->length, true) : CefString());
}
void cef_string_list_clear(cef_string_list_t list) {
  if (list) static_cast<cef_standin::StringList*>(list)->clear();
}
void cef_string_list_free(cef_string_list_t list) {
  delete static_cast<cef_standin::StringList*>(list);
}
cef_string_list_t cef_string_list_copy(cef_string_list_t list) {
  if (!list) return nullptr;
  return new cef_standin::StringList(
      *static_cast<cef_standin::StringList*>(list));
}

// String maps and multimaps: pairs in the order appended.

cef_string_map_t cef_string_map_alloc(void) {
  return new cef_standin::StringPairs();
}
size_t cef_string_map_size(cef_string_map_t map) {
  return map ? Pairs(map)->size() : 0;
}
int cef_string_map_find(cef_string_map_t map, const cef_string_t* key,
                        cef_string_t* value) {
  if (!map) return 0;
  const CefString wanted = Copy(key);
  for (const auto& entry : *Pairs(map)) {
    if (entry.first == wanted) return Give(entry.second, value);
  }
  return 0;
}
int cef_string_map_key(cef_string_map_t map, size_t index, cef_string_t* key) {
  if (!map || index >= Pairs(map)->size()) return 0;
  return Give((*Pairs(map))[index].first, key);
}
int cef_string_map_value(cef_string_map_t map, size_t index,
                         cef_string_t* value) {
  if (!map || index >= Pairs(map)->size()) return 0;
  return Give((*Pairs(map))[index].second, value);
}
int cef_string_map_append(cef_string_map_t map, const cef_string_t* key,
                          const cef_string_t* value) {
  if (!map) return 0;
  const CefString name = Copy(key);
  for (const auto& entry : *Pairs(map)) {
    if (entry.first == name) return 0;
  }
  Pairs(map)->emplace_back(name, Copy(value));
  return 1;
}
void cef_string_map_clear(cef_string_map_t map) {
  if (map) Pairs(map)->clear();
}
void cef_string_map_free(cef_string_map_t map) { delete Pairs(map); }

cef_string_multimap_t cef_string_multimap_alloc(void) {
  return new cef_standin::StringPairs();
}
size_t cef_string_multimap_size(cef_string_multimap_t map) {
  return map ? Pairs(map)->size() : 0;
}
size_t cef_string_multimap_find_count(cef_string_multimap_t map,
                                      const cef_string_t* key) {
  if (!map) return 0;
  const CefString wanted = Copy(key);
  size_t count = 0;
  for (const auto& entry : *Pairs(map)) count += entry.first == wanted;
  return count;
}
int cef_string_multimap_enumerate(cef_string_multimap_t map,
                                  const cef_string_t* key, size_t value_index,
                                  cef_string_t* value) {
  if (!map) return 0;
  const CefString wanted = Copy(key);
  for (const auto& entry : *Pairs(map)) {
    if (entry.first == wanted && value_index-- == 0)
      return Give(entry.second, value);
  }
  return 0;
}
int cef_string_multimap_key(cef_string_multimap_t map, size_t index,
                            cef_string_t* key) {
  if (!map || index >= Pairs(map)->size()) return 0;
  return Give((*Pairs(map))[index].first, key);
}
int cef_string_multimap_value(cef_string_multimap_t map, size_t index,
                              cef_string_t* value) {
  if (!map || index >= Pairs(map)->size()) return 0;
  return Give((*Pairs(map))[index].second, value);
}
int cef_string_multimap_append(cef_string_multimap_t map,
                               const cef_string_t* key,
                               const cef_string_t* value) {
  if (!map) return 0;
  Pairs(map)->emplace_back(Copy(key), Copy(value));
  return 1;
}
void cef_string_multimap_clear(cef_string_multimap_t map) {
  if (map) Pairs(map)->clear();
}
void cef_string_multimap_free(cef_string_multimap_t map) { delete Pairs(map); }

}  // extern "C"
