#include "runtime/script/origin.h"

#include <atomic>

namespace cef_standin {
namespace {

std::string Lower(std::string text) {
  for (char& c : text) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  }
  return text;
}

bool IsSchemeStart(char c) {
  return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

bool IsSchemeChar(char c) {
  return IsSchemeStart(c) || (c >= '0' && c <= '9') || c == '+' || c == '-' ||
         c == '.';
}

// The URL's scheme in lower case, or "" when it has none.
std::string SchemeOf(const std::string& url) {
  const size_t colon = url.find(':');
  if (colon == std::string::npos || colon == 0 || !IsSchemeStart(url[0]))
    return "";
  for (size_t i = 1; i < colon; ++i) {
    if (!IsSchemeChar(url[i])) return "";
  }
  return Lower(url.substr(0, colon));
}

// What URLs say when they leave the port out.
int DefaultPort(const std::string& scheme) {
  if (scheme == "http" || scheme == "ws") return 80;
  if (scheme == "https" || scheme == "wss") return 443;
  if (scheme == "ftp") return 21;
  return -1;
}

// Whether `url` is one whose document takes its creator's origin.
bool InheritsOrigin(const std::string& url) {
  if (url.empty()) return true;
  const std::string lower = Lower(url);
  for (const char* inheriting : {"about:blank", "about:srcdoc"}) {
    const std::string prefix(inheriting);
    if (lower.compare(0, prefix.size(), prefix) == 0 &&
        (lower.size() == prefix.size() || lower[prefix.size()] == '?' ||
         lower[prefix.size()] == '#')) {
      return true;
    }
  }
  return false;
}

// "scheme://host[:port]" for a URL with an authority, or "" when it has
// none or it does not parse.
std::string TupleOf(const std::string& url, const std::string& scheme) {
  const size_t start = scheme.size() + 1;
  if (url.compare(start, 2, "//") != 0) return "";
  const size_t authority_start = start + 2;
  const size_t authority_end = url.find_first_of("/?#\\", authority_start);
  std::string authority =
      url.substr(authority_start, authority_end == std::string::npos
                                      ? std::string::npos
                                      : authority_end - authority_start);
  const size_t at = authority.rfind('@');
  if (at != std::string::npos) authority.erase(0, at + 1);

  std::string host;
  std::string port_text;
  if (!authority.empty() && authority[0] == '[') {
    const size_t close = authority.find(']');
    if (close == std::string::npos) return "";
    host = authority.substr(0, close + 1);
    const std::string after = authority.substr(close + 1);
    if (!after.empty()) {
      if (after[0] != ':') return "";
      port_text = after.substr(1);
    }
  } else {
    const size_t colon = authority.find(':');
    host = authority.substr(0, colon);
    if (colon != std::string::npos) port_text = authority.substr(colon + 1);
  }
  if (host.empty()) return "";
  for (char c : host) {
    if (static_cast<unsigned char>(c) <= ' ' || c == '%') return "";
  }

  long port = -1;
  if (!port_text.empty()) {
    port = 0;
    for (char c : port_text) {
      if (c < '0' || c > '9') return "";
      port = port * 10 + (c - '0');
      if (port > 65535) return "";
    }
  }
  std::string serialization = scheme + "://" + Lower(host);
  if (port >= 0 && port != DefaultPort(scheme))
    serialization += ":" + std::to_string(port);
  return serialization;
}

}  // namespace

Origin Origin::NewOpaque() {
  static std::atomic<uint64_t> last_opaque_id{0};
  return Origin("null", ++last_opaque_id);
}

Origin Origin::ForDocument(const std::string& url, const Origin* creator) {
  // Blanks around a URL are not part of it.
  size_t begin = 0;
  size_t end = url.size();
  while (begin < end && static_cast<unsigned char>(url[begin]) <= ' ') ++begin;
  while (end > begin && static_cast<unsigned char>(url[end - 1]) <= ' ') --end;
  const std::string trimmed = url.substr(begin, end - begin);

  if (InheritsOrigin(trimmed)) return creator ? *creator : NewOpaque();
  const std::string scheme = SchemeOf(trimmed);
  if (scheme == "blob") {
    const Origin inner = ForDocument(trimmed.substr(5), nullptr);
    return inner.is_opaque() ? NewOpaque() : inner;
  }
  if (scheme.empty() || scheme == "file") return NewOpaque();
  std::string tuple = TupleOf(trimmed, scheme);
  if (tuple.empty()) return NewOpaque();
  return Origin(std::move(tuple), 0);
}

bool Origin::IsSameOrigin(const Origin& other) const {
  if (is_opaque() || other.is_opaque()) return opaque_id_ == other.opaque_id_;
  return serialization_ == other.serialization_;
}

}  // namespace cef_standin
