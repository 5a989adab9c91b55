// CefString: CEF's string, a sequence of UTF-16 code units. The code unit is
// wchar_t on Windows and char16_t elsewhere. Strings are built from UTF-8
// (const char*, std::string), from wide text (const wchar_t*, std::wstring)
// and from UTF-16, and compare code unit by code unit.
#ifndef CEF_INCLUDE_INTERNAL_CEF_STRING_H_
#define CEF_INCLUDE_INTERNAL_CEF_STRING_H_

#include <cstddef>
#include <string>

#if defined(_WIN32)
typedef wchar_t char16;
#else
typedef char16_t char16;
#endif

namespace cef_string_internal {

// Conversions behind CefStringUTF16. Malformed UTF-8 and unpaired surrogates
// become U+FFFD when converted to UTF-8; UTF-16 keeps every code unit.
std::basic_string<char16> Utf8ToUtf16(const char* text, size_t length);
std::string Utf16ToUtf8(const char16* text, size_t length);
std::basic_string<char16> WideToUtf16(const wchar_t* text, size_t length);
std::wstring Utf16ToWide(const char16* text, size_t length);

}  // namespace cef_string_internal

class CefStringUTF16 {
 public:
  typedef char16 char_type;
  typedef std::basic_string<char16> userfree_type;

  CefStringUTF16() = default;
  CefStringUTF16(const CefStringUTF16&) = default;
  CefStringUTF16(CefStringUTF16&&) noexcept = default;
  CefStringUTF16& operator=(const CefStringUTF16&) = default;
  CefStringUTF16& operator=(CefStringUTF16&&) noexcept = default;

  CefStringUTF16(const char* utf8)  // NOLINT: implicit like CEF's
      : text_(utf8 ? cef_string_internal::Utf8ToUtf16(
                         utf8, std::char_traits<char>::length(utf8))
                   : std::basic_string<char16>()) {}
  CefStringUTF16(const std::string& utf8)  // NOLINT
      : text_(cef_string_internal::Utf8ToUtf16(utf8.data(), utf8.size())) {}
#if !defined(_WIN32)
  CefStringUTF16(const wchar_t* wide)  // NOLINT
      : text_(wide ? cef_string_internal::WideToUtf16(
                         wide, std::char_traits<wchar_t>::length(wide))
                   : std::basic_string<char16>()) {}
  CefStringUTF16(const std::wstring& wide)  // NOLINT
      : text_(cef_string_internal::WideToUtf16(wide.data(), wide.size())) {}
#endif
  CefStringUTF16(const char16* utf16)  // NOLINT
      : text_(utf16 ? std::basic_string<char16>(utf16)
                    : std::basic_string<char16>()) {}
  CefStringUTF16(const char16* utf16, size_t length)
      : text_(utf16, length) {}
  CefStringUTF16(const std::basic_string<char16>& utf16)  // NOLINT
      : text_(utf16) {}

  const char16* c_str() const { return text_.c_str(); }
  size_t length() const { return text_.length(); }
  size_t size() const { return text_.size(); }
  bool empty() const { return text_.empty(); }
  void clear() { text_.clear(); }

  std::string ToString() const {
    return cef_string_internal::Utf16ToUtf8(text_.data(), text_.size());
  }
  std::wstring ToWString() const {
    return cef_string_internal::Utf16ToWide(text_.data(), text_.size());
  }
  std::basic_string<char16> ToString16() const { return text_; }

  int compare(const CefStringUTF16& other) const {
    return text_.compare(other.text_);
  }
  bool operator==(const CefStringUTF16& other) const {
    return text_ == other.text_;
  }
  bool operator!=(const CefStringUTF16& other) const {
    return text_ != other.text_;
  }
  bool operator<(const CefStringUTF16& other) const {
    return text_ < other.text_;
  }

 private:
  std::basic_string<char16> text_;
};

typedef CefStringUTF16 CefString;

#endif  // CEF_INCLUDE_INTERNAL_CEF_STRING_H_
