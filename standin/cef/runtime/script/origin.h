// The origin of a document, as HTML defines it and as a renderer uses it to
// decide whether script of one frame may use another frame's window: a
// tuple of scheme, host and port, or an opaque origin that is the same
// origin only as itself.
//
// Plain data: copy it freely, on any thread.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_ORIGIN_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_ORIGIN_H_

#include <cstdint>
#include <string>
#include <utility>

namespace cef_standin {

class Origin {
 public:
  // A new opaque origin, the same as no other.
  static Origin NewOpaque();

  // The origin of a document loaded from `url`:
  //   - scheme://[user@]host[:port]/... (http, https, the client scheme and
  //     every other URL with an authority) gives the tuple, scheme and host
  //     in lower case, the port left out where it is the scheme's default;
  //   - blob:URL gives the origin of URL;
  //   - about:blank, about:srcdoc and the empty URL take `creator` (the
  //     origin of the parent frame's document), or a new opaque origin when
  //     there is none (a main frame);
  //   - everything else, file: and data: URLs included, and a URL that does
  //     not parse (an empty host, a port that is not a number up to 65535),
  //     a new opaque origin: such a document is the same origin only as
  //     itself and the about:blank frames that inherit from it.
  static Origin ForDocument(const std::string& url, const Origin* creator);

  bool IsSameOrigin(const Origin& other) const;
  bool is_opaque() const { return opaque_id_ != 0; }
  // As window.origin reads it: "https://app.example", "http://a.test:8080",
  // or "null" for an opaque origin.
  const std::string& serialization() const { return serialization_; }

 private:
  Origin(std::string serialization, uint64_t opaque_id)
      : serialization_(std::move(serialization)), opaque_id_(opaque_id) {}

  std::string serialization_;
  uint64_t opaque_id_;  // 0 for a tuple
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_ORIGIN_H_
