// UTF-8 decoding shared by the stand-ins.
#ifndef PELLUCID_STANDIN_COMMON_UTF8_H_
#define PELLUCID_STANDIN_COMMON_UTF8_H_

#include <string>
#include <string_view>

namespace standin {

inline constexpr char32_t kReplacementCharacter = 0xfffd;

// The code points of `text`. Every maximal ill-formed subsequence (a stray
// continuation byte, a truncated sequence, an overlong form, an encoded
// surrogate, a value above U+10FFFF) becomes one U+FFFD, as the Unicode
// standard recommends; decoding goes on after it.
std::u32string DecodeUtf8(std::string_view text);

// `code_point` appended to `out` as UTF-8; a surrogate or a value above
// U+10FFFF is written as U+FFFD.
void AppendUtf8(char32_t code_point, std::string& out);

}  // namespace standin

#endif  // PELLUCID_STANDIN_COMMON_UTF8_H_
