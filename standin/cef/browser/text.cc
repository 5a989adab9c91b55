#include "browser/text.h"

#include <cstdint>
#include <cstdio>

namespace cef_standin {
namespace browser {

namespace {

bool IsHighSurrogate(char16_t unit) { return unit >= 0xd800 && unit < 0xdc00; }
bool IsLowSurrogate(char16_t unit) { return unit >= 0xdc00 && unit < 0xe000; }

void AppendUtf8(uint32_t code_point, std::string* out) {
  if (code_point < 0x80) {
    out->push_back(static_cast<char>(code_point));
  } else if (code_point < 0x800) {
    out->push_back(static_cast<char>(0xc0 | (code_point >> 6)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else if (code_point < 0x10000) {
    out->push_back(static_cast<char>(0xe0 | (code_point >> 12)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  } else {
    out->push_back(static_cast<char>(0xf0 | (code_point >> 18)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 12) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | ((code_point >> 6) & 0x3f)));
    out->push_back(static_cast<char>(0x80 | (code_point & 0x3f)));
  }
}

}  // namespace

std::string ToUtf8(const std::u16string& text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    const char16_t unit = text[i];
    if (IsHighSurrogate(unit) && i + 1 < text.size() &&
        IsLowSurrogate(text[i + 1])) {
      AppendUtf8(0x10000 + ((unit - 0xd800) << 10) + (text[i + 1] - 0xdc00),
                 &out);
      ++i;
    } else if (IsHighSurrogate(unit) || IsLowSurrogate(unit)) {
      AppendUtf8(0xfffd, &out);
    } else {
      AppendUtf8(unit, &out);
    }
  }
  return out;
}

bool FromUtf8(const std::string& text, std::u16string* out) {
  out->clear();
  out->reserve(text.size());
  const auto* bytes = reinterpret_cast<const unsigned char*>(text.data());
  const size_t size = text.size();
  for (size_t i = 0; i < size;) {
    const unsigned char lead = bytes[i];
    int extra;
    uint32_t code_point;
    uint32_t minimum;
    if (lead < 0x80) {
      extra = 0, code_point = lead, minimum = 0;
    } else if ((lead & 0xe0) == 0xc0) {
      extra = 1, code_point = lead & 0x1f, minimum = 0x80;
    } else if ((lead & 0xf0) == 0xe0) {
      extra = 2, code_point = lead & 0x0f, minimum = 0x800;
    } else if ((lead & 0xf8) == 0xf0) {
      extra = 3, code_point = lead & 0x07, minimum = 0x10000;
    } else {
      return false;
    }
    if (size - i <= static_cast<size_t>(extra)) return false;
    for (int k = 1; k <= extra; ++k) {
      if ((bytes[i + k] & 0xc0) != 0x80) return false;
      code_point = (code_point << 6) | (bytes[i + k] & 0x3f);
    }
    if (code_point < minimum || code_point > 0x10ffff ||
        (code_point >= 0xd800 && code_point < 0xe000)) {
      return false;
    }
    if (code_point >= 0x10000) {
      code_point -= 0x10000;
      out->push_back(static_cast<char16_t>(0xd800 + (code_point >> 10)));
      out->push_back(static_cast<char16_t>(0xdc00 + (code_point & 0x3ff)));
    } else {
      out->push_back(static_cast<char16_t>(code_point));
    }
    i += extra + 1;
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
        if (unit >= 0x20 && unit < 0x7f) {
          out.push_back(static_cast<char>(unit));
        } else {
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

}  // namespace browser
}  // namespace cef_standin
