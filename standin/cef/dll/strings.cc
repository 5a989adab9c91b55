// CEF's string functions: the three string types, their conversions, the
// user-free strings, and string lists and maps. Conversions go through
// Windows' own UTF-8 coding; invalid input converts with replacement
// characters and the call returns 0, as CEF's do.

#include "strings.h"

#include <windows.h>

#include <cstring>
#include <cwchar>
#include <iterator>
#include <map>
#include <vector>

#include "include/internal/cef_string_list.h"
#include "include/internal/cef_string_map.h"

namespace cef_dll {
namespace {

template <typename Char>
void FreeText(Char* text) {
  delete[] text;
}

template <typename String, typename Char>
void ClearString(String* string) {
  if (!string) return;
  if (string->str && string->dtor) string->dtor(string->str);
  string->str = nullptr;
  string->length = 0;
  string->dtor = nullptr;
}

template <typename String, typename Char>
int SetText(const Char* source, size_t length, String* output, int copy) {
  if (!output) return 0;
  ClearString<String, Char>(output);
  if (!source || length == 0) return 1;
  if (copy) {
    Char* text = new Char[length + 1];
    std::memcpy(text, source, length * sizeof(Char));
    text[length] = 0;
    output->str = text;
    output->dtor = &FreeText<Char>;
  } else {
    output->str = const_cast<Char*>(source);
  }
  output->length = length;
  return 1;
}

template <typename String, typename Unit>
int Compare(const String* a, const String* b) {
  const size_t a_length = a && a->str ? a->length : 0;
  const size_t b_length = b && b->str ? b->length : 0;
  const size_t common = a_length < b_length ? a_length : b_length;
  for (size_t i = 0; i < common; ++i) {
    const Unit x = static_cast<Unit>(a->str[i]);
    const Unit y = static_cast<Unit>(b->str[i]);
    if (x != y) return x < y ? -1 : 1;
  }
  if (a_length == b_length) return 0;
  return a_length < b_length ? -1 : 1;
}

// UTF-8 to UTF-16; false when `source` is not valid UTF-8.
bool Utf8ToWide(const char* source, size_t length, std::wstring* out) {
  out->clear();
  if (!source || length == 0) return true;
  const int size = static_cast<int>(length);
  int needed = MultiByteToWideChar(CP_UTF8, MB_ERR_INVALID_CHARS, source, size,
                                   nullptr, 0);
  const bool valid = needed > 0;
  const DWORD flags = valid ? MB_ERR_INVALID_CHARS : 0;
  if (!valid)
    needed = MultiByteToWideChar(CP_UTF8, 0, source, size, nullptr, 0);
  out->resize(static_cast<size_t>(needed));
  MultiByteToWideChar(CP_UTF8, flags, source, size, out->data(), needed);
  return valid;
}

// UTF-16 to UTF-8; false when `source` has a lone surrogate.
bool WideToUtf8(const wchar_t* source, size_t length, std::string* out) {
  out->clear();
  if (!source || length == 0) return true;
  const int size = static_cast<int>(length);
  int needed = WideCharToMultiByte(CP_UTF8, WC_ERR_INVALID_CHARS, source, size,
                                   nullptr, 0, nullptr, nullptr);
  const bool valid = needed > 0;
  const DWORD flags = valid ? WC_ERR_INVALID_CHARS : 0;
  if (!valid) {
    needed = WideCharToMultiByte(CP_UTF8, 0, source, size, nullptr, 0, nullptr,
                                 nullptr);
  }
  out->resize(static_cast<size_t>(needed));
  WideCharToMultiByte(CP_UTF8, flags, source, size, out->data(), needed,
                      nullptr, nullptr);
  return valid;
}

template <typename String>
int AsciiTo(const char* source, size_t length, String* output) {
  std::wstring text;
  bool ascii = true;
  for (size_t i = 0; source && i < length; ++i) {
    const unsigned char c = static_cast<unsigned char>(source[i]);
    ascii = ascii && c < 0x80;
    text += static_cast<wchar_t>(c);
  }
  SetText(text.data(), text.size(), output, true);
  return ascii ? 1 : 0;
}

using StringList = std::vector<std::wstring>;
using StringMap = std::map<std::wstring, std::wstring>;

StringList* AsList(cef_string_list_t list) {
  return static_cast<StringList*>(list);
}
StringMap* AsMap(cef_string_map_t map) { return static_cast<StringMap*>(map); }

}  // namespace

std::wstring ToWide(const cef_string_t* string) {
  if (!string || !string->str) return std::wstring();
  return std::wstring(string->str, string->length);
}

std::string ToUtf8(const std::wstring& text) {
  std::string out;
  WideToUtf8(text.data(), text.size(), &out);
  return out;
}

cef_string_userfree_t NewUserFreeString(const std::wstring& text) {
  cef_string_userfree_t string = cef_string_userfree_utf16_alloc();
  cef_string_utf16_set(text.data(), text.size(), string, 1);
  return string;
}

void SetString(const std::wstring& text, cef_string_t* string) {
  cef_string_utf16_set(text.data(), text.size(), string, 1);
}

}  // namespace cef_dll

using cef_dll::AsciiTo;
using cef_dll::AsList;
using cef_dll::AsMap;
using cef_dll::ClearString;
using cef_dll::Compare;
using cef_dll::SetText;
using cef_dll::StringList;
using cef_dll::StringMap;

CEF_EXPORT int cef_string_wide_set(const wchar_t* src, size_t src_len,
                                   cef_string_wide_t* output, int copy) {
  return SetText(src, src_len, output, copy);
}
CEF_EXPORT int cef_string_utf8_set(const char* src, size_t src_len,
                                   cef_string_utf8_t* output, int copy) {
  return SetText(src, src_len, output, copy);
}
CEF_EXPORT int cef_string_utf16_set(const char16* src, size_t src_len,
                                    cef_string_utf16_t* output, int copy) {
  return SetText(src, src_len, output, copy);
}

CEF_EXPORT void cef_string_wide_clear(cef_string_wide_t* str) {
  ClearString<cef_string_wide_t, wchar_t>(str);
}
CEF_EXPORT void cef_string_utf8_clear(cef_string_utf8_t* str) {
  ClearString<cef_string_utf8_t, char>(str);
}
CEF_EXPORT void cef_string_utf16_clear(cef_string_utf16_t* str) {
  ClearString<cef_string_utf16_t, char16>(str);
}

CEF_EXPORT int cef_string_wide_cmp(const cef_string_wide_t* str1,
                                   const cef_string_wide_t* str2) {
  return Compare<cef_string_wide_t, unsigned short>(str1, str2);
}
CEF_EXPORT int cef_string_utf8_cmp(const cef_string_utf8_t* str1,
                                   const cef_string_utf8_t* str2) {
  return Compare<cef_string_utf8_t, unsigned char>(str1, str2);
}
CEF_EXPORT int cef_string_utf16_cmp(const cef_string_utf16_t* str1,
                                    const cef_string_utf16_t* str2) {
  return Compare<cef_string_utf16_t, unsigned short>(str1, str2);
}

CEF_EXPORT int cef_string_wide_to_utf8(const wchar_t* src, size_t src_len,
                                       cef_string_utf8_t* output) {
  std::string text;
  const bool valid = cef_dll::WideToUtf8(src, src_len, &text);
  SetText(text.data(), text.size(), output, true);
  return valid ? 1 : 0;
}
CEF_EXPORT int cef_string_utf8_to_wide(const char* src, size_t src_len,
                                       cef_string_wide_t* output) {
  std::wstring text;
  const bool valid = cef_dll::Utf8ToWide(src, src_len, &text);
  SetText(text.data(), text.size(), output, true);
  return valid ? 1 : 0;
}
CEF_EXPORT int cef_string_wide_to_utf16(const wchar_t* src, size_t src_len,
                                        cef_string_utf16_t* output) {
  return SetText(src, src_len, output, true);
}
CEF_EXPORT int cef_string_utf16_to_wide(const char16* src, size_t src_len,
                                        cef_string_wide_t* output) {
  return SetText(src, src_len, output, true);
}
CEF_EXPORT int cef_string_utf8_to_utf16(const char* src, size_t src_len,
                                        cef_string_utf16_t* output) {
  std::wstring text;
  const bool valid = cef_dll::Utf8ToWide(src, src_len, &text);
  SetText(text.data(), text.size(), output, true);
  return valid ? 1 : 0;
}
CEF_EXPORT int cef_string_utf16_to_utf8(const char16* src, size_t src_len,
                                        cef_string_utf8_t* output) {
  std::string text;
  const bool valid = cef_dll::WideToUtf8(src, src_len, &text);
  SetText(text.data(), text.size(), output, true);
  return valid ? 1 : 0;
}

CEF_EXPORT int cef_string_ascii_to_wide(const char* src, size_t src_len,
                                        cef_string_wide_t* output) {
  return AsciiTo(src, src_len, output);
}
CEF_EXPORT int cef_string_ascii_to_utf16(const char* src, size_t src_len,
                                         cef_string_utf16_t* output) {
  return AsciiTo(src, src_len, output);
}

CEF_EXPORT cef_string_userfree_wide_t cef_string_userfree_wide_alloc(void) {
  return new cef_string_wide_t{};
}
CEF_EXPORT cef_string_userfree_utf8_t cef_string_userfree_utf8_alloc(void) {
  return new cef_string_utf8_t{};
}
CEF_EXPORT cef_string_userfree_utf16_t cef_string_userfree_utf16_alloc(void) {
  return new cef_string_utf16_t{};
}

CEF_EXPORT void cef_string_userfree_wide_free(cef_string_userfree_wide_t str) {
  cef_string_wide_clear(str);
  delete str;
}
CEF_EXPORT void cef_string_userfree_utf8_free(cef_string_userfree_utf8_t str) {
  cef_string_utf8_clear(str);
  delete str;
}
CEF_EXPORT void cef_string_userfree_utf16_free(
    cef_string_userfree_utf16_t str) {
  cef_string_utf16_clear(str);
  delete str;
}

CEF_EXPORT cef_string_list_t cef_string_list_alloc(void) {
  return new StringList();
}
CEF_EXPORT size_t cef_string_list_size(cef_string_list_t list) {
  return list ? AsList(list)->size() : 0;
}
CEF_EXPORT int cef_string_list_value(cef_string_list_t list, size_t index,
                                     cef_string_t* value) {
  if (!list || !value || index >= AsList(list)->size()) return 0;
  cef_dll::SetString((*AsList(list))[index], value);
  return 1;
}
CEF_EXPORT void cef_string_list_append(cef_string_list_t list,
                                       const cef_string_t* value) {
  if (list) AsList(list)->push_back(cef_dll::ToWide(value));
}
CEF_EXPORT void cef_string_list_clear(cef_string_list_t list) {
  if (list) AsList(list)->clear();
}
CEF_EXPORT void cef_string_list_free(cef_string_list_t list) {
  delete AsList(list);
}
CEF_EXPORT cef_string_list_t cef_string_list_copy(cef_string_list_t list) {
  return list ? new StringList(*AsList(list)) : nullptr;
}

CEF_EXPORT cef_string_map_t cef_string_map_alloc(void) {
  return new StringMap();
}
CEF_EXPORT size_t cef_string_map_size(cef_string_map_t map) {
  return map ? AsMap(map)->size() : 0;
}
CEF_EXPORT int cef_string_map_find(cef_string_map_t map,
                                   const cef_string_t* key,
                                   cef_string_t* value) {
  if (!map || !value) return 0;
  const auto found = AsMap(map)->find(cef_dll::ToWide(key));
  if (found == AsMap(map)->end()) return 0;
  cef_dll::SetString(found->second, value);
  return 1;
}
CEF_EXPORT int cef_string_map_key(cef_string_map_t map, size_t index,
                                  cef_string_t* key) {
  if (!map || !key || index >= AsMap(map)->size()) return 0;
  auto entry = AsMap(map)->begin();
  std::advance(entry, index);
  cef_dll::SetString(entry->first, key);
  return 1;
}
CEF_EXPORT int cef_string_map_value(cef_string_map_t map, size_t index,
                                    cef_string_t* value) {
  if (!map || !value || index >= AsMap(map)->size()) return 0;
  auto entry = AsMap(map)->begin();
  std::advance(entry, index);
  cef_dll::SetString(entry->second, value);
  return 1;
}
CEF_EXPORT int cef_string_map_append(cef_string_map_t map,
                                     const cef_string_t* key,
                                     const cef_string_t* value) {
  if (!map) return 0;
  AsMap(map)->emplace(cef_dll::ToWide(key), cef_dll::ToWide(value));
  return 1;
}
CEF_EXPORT void cef_string_map_clear(cef_string_map_t map) {
  if (map) AsMap(map)->clear();
}
CEF_EXPORT void cef_string_map_free(cef_string_map_t map) { delete AsMap(map); }
