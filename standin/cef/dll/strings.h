// CEF strings inside the stand-in libcef.dll: char16 is wchar_t on Windows,
// so a cef_string_t's text is a std::wstring's.
#ifndef PELLUCID_STANDIN_CEF_DLL_STRINGS_H_
#define PELLUCID_STANDIN_CEF_DLL_STRINGS_H_

// <cstring> first: CEF's string header uses strlen without it.
#include <cstring>
#include <string>

#include "include/internal/cef_string.h"

namespace cef_dll {

// The text of `string`; empty for null.
std::wstring ToWide(const cef_string_t* string);

// `text` in UTF-8; a lone surrogate becomes U+FFFD.
std::string ToUtf8(const std::wstring& text);

// A copy of `text` that the caller frees with cef_string_userfree_free, as
// the C API returns strings.
cef_string_userfree_t NewUserFreeString(const std::wstring& text);

// `text` copied into `string`, whose old text is freed.
void SetString(const std::wstring& text, cef_string_t* string);

}  // namespace cef_dll

#endif  // PELLUCID_STANDIN_CEF_DLL_STRINGS_H_
