#include "runtime/page/page_environment.h"

#include <fcntl.h>
#include <js/Array.h>
#include <js/ArrayBuffer.h>
#include <js/BuildId.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Date.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/Realm.h>
#include <js/SavedFrameAPI.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/StructuredClone.h>
#include <js/Transcoding.h>
#include <js/experimental/TypedData.h>
#include <js/experimental/JSStencil.h>
#include <jsapi.h>
#include <jsfriendapi.h>
#include <limits.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <map>
#include <set>
#include <unordered_map>
#include <utility>
#include <vector>

#include "include/cef_browser.h"
#include "runtime/core/unimplemented_objects.h"
#include "runtime/page/dom_bundle.h"
#include "runtime/script/buffer_budget.h"
#include "runtime/script/embedding.h"
#include "runtime/script/origin.h"

namespace cef_standin {

namespace {

thread_local PageEnvironment::Impl* g_environment = nullptr;

// What Date.now() says when the renderer starts: 2026-01-01T00:00:00Z, the
// same on every run.
constexpr double kEpochMs = 1767225600000.0;
// Each read of the clock moves it on by this much (a microsecond).
constexpr double kClockReadStepMs = 0.001;
// The seed of crypto's random numbers: this variable of the renderer's
// environment when it holds a number (pellucid-host --seed sets it), else
// a fixed one, so that every run gets the same numbers.
constexpr char kRandomSeedVariable[] = "PELLUCID_STANDIN_SEED";
constexpr uint64_t kDefaultRandomSeed = 0x5045'4C4C'5543'4944ull;

uint64_t RandomSeed() {
  const char* text = std::getenv(kRandomSeedVariable);
  if (!text || !*text) return kDefaultRandomSeed;
  char* end = nullptr;
  const unsigned long long seed = std::strtoull(text, &end, 10);
  return *end == '\0' ? kDefaultRandomSeed ^ seed : kDefaultRandomSeed;
}

// HTML's timer clamp: from the sixth nested timer on, at least 4 ms.
constexpr int kMaxUnclampedNesting = 5;
constexpr double kNestedTimerMinimumMs = 4;

// The DOM globals whose first use instantiates the DOM in a context. Any
// other DOM class appears once one of these has been touched. Each is an
// accessor of the global, made when script first looks for it
// (DefineLazyDomGlobal).
constexpr const char* kLazyDomGlobals[] = {
    "document",
    "location",
    "Node",
    "Element",
    "HTMLElement",
    "Event",
    "CustomEvent",
    "EventTarget",
    "KeyboardEvent",
    "MouseEvent",
    "UIEvent",
    "Document",
    "DocumentFragment",
    "Text",
    "Comment",
    "NodeFilter",
    "DOMParser",
    "getComputedStyle",
    "addEventListener",
    "removeEventListener",
    "dispatchEvent",
    // The platform's globals besides the document: made with it.
    "navigator", "history", "URL", "URLSearchParams", "TextEncoder",
    "TextDecoder", "atob", "btoa", "crypto", "structuredClone",
    "AbortController", "AbortSignal", "FormData", "fetch",
    "Headers", "Request", "Response", "XMLHttpRequest", "localStorage",
    "sessionStorage", "Storage", "MutationObserver", "IntersectionObserver",
    "ResizeObserver", "requestAnimationFrame", "cancelAnimationFrame",
    "requestIdleCallback", "cancelIdleCallback", "MessageChannel",
    "MessagePort", "customElements", "CustomElementRegistry", "ShadowRoot",
    "CSSStyleSheet", "CSS", "matchMedia", "innerWidth", "innerHeight",
    "outerWidth", "outerHeight", "devicePixelRatio", "screen", "scrollX",
    "scrollY", "pageXOffset", "pageYOffset", "scrollTo", "scroll",
    "scrollBy", "InputEvent", "FocusEvent", "SubmitEvent", "MessageEvent",
    "ErrorEvent", "ProgressEvent", "PopStateEvent", "PointerEvent",
    "DOMRect", "DOMRectReadOnly", "HTMLFormElement", "HTMLInputElement",
    "Range", "Selection", "getSelection", "XPathEvaluator", "XPathResult",
    "reportError", "Blob", "File", "FileReader", "onunhandledrejection",
    "onload", "onerror", "onclick", "onsubmit", "oninput", "onchange",
    "onkeydown", "onmessage", "onpopstate", "onstorage", "onresize",
    "onscroll", "onfocus", "onblur", "onbeforeunload", "onunload",
};

std::string Utf8(const std::u16string& text) {
  return CefString(text).ToString();
}

std::u16string ToText(JSContext* cx, JS::HandleValue value) {
  if (value.isString()) return CopyEngineString(cx, value.toString());
  JS::RootedString str(cx, JS::ToString(cx, value));
  if (!str) {
    JS_ClearPendingException(cx);
    return u"";
  }
  return CopyEngineString(cx, str);
}

bool ThrowError(JSContext* cx, const std::string& text) {
  JS_ReportErrorUTF8(cx, "%s", text.c_str());
  return false;
}

bool ThrowTypeError(JSContext* cx, const char* text) {
  JS::RootedString message(cx, JS_NewStringCopyZ(cx, text));
  JS::RootedString file(cx, JS_GetEmptyString(cx));
  JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
  JS::RootedValue error(cx);
  if (message && JS::CreateError(cx, JSEXN_TYPEERR, nullptr, file, 0, 0,
                                 nullptr, message, cause, &error)) {
    JS_SetPendingException(cx, error);
  }
  return false;
}

// Percent-decodes the path of a file: URL ("file:///a/b%20c.html" gives
// "/a/b c.html"); false for another host than the empty one or localhost.
bool FilePath(const std::string& url, std::string* path) {
  constexpr char kPrefix[] = "file://";
  if (url.compare(0, sizeof kPrefix - 1, kPrefix) != 0) return false;
  std::string rest = url.substr(sizeof kPrefix - 1);
  const size_t slash = rest.find('/');
  if (slash == std::string::npos) return false;
  const std::string host = rest.substr(0, slash);
  if (!host.empty() && host != "localhost") return false;
  rest = rest.substr(slash);
  const size_t end = rest.find_first_of("?#");
  if (end != std::string::npos) rest.resize(end);
  path->clear();
  for (size_t i = 0; i < rest.size(); ++i) {
    if (rest[i] == '%' && i + 2 < rest.size() && std::isxdigit(rest[i + 1]) &&
        std::isxdigit(rest[i + 2])) {
      path->push_back(static_cast<char>(
          std::strtol(rest.substr(i + 1, 2).c_str(), nullptr, 16)));
      i += 2;
    } else {
      path->push_back(rest[i]);
    }
  }
  return path->find('\0') == std::string::npos;
}

bool DecodeUtf8(const std::string& bytes, std::u16string* text) {
  text->clear();
  text->reserve(bytes.size());
  size_t i = 0;
  // A byte order mark is not part of the text.
  if (bytes.compare(0, 3, "\xEF\xBB\xBF") == 0) i = 3;
  while (i < bytes.size()) {
    const unsigned char lead = static_cast<unsigned char>(bytes[i]);
    uint32_t code;
    size_t length;
    if (lead < 0x80) {
      code = lead;
      length = 1;
    } else if (lead >= 0xC2 && lead <= 0xDF) {
      code = lead & 0x1F;
      length = 2;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      code = lead & 0x0F;
      length = 3;
    } else if (lead >= 0xF0 && lead <= 0xF4) {
      code = lead & 0x07;
      length = 4;
    } else {
      return false;
    }
    if (i + length > bytes.size()) return false;
    for (size_t k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(bytes[i + k]);
      if ((next & 0xC0) != 0x80) return false;
      code = (code << 6) | (next & 0x3F);
    }
    const uint32_t minimum[] = {0, 0, 0x80, 0x800, 0x10000};
    if (code < minimum[length] || code > 0x10FFFF ||
        (code >= 0xD800 && code <= 0xDFFF)) {
      return false;
    }
    if (code >= 0x10000) {
      code -= 0x10000;
      text->push_back(static_cast<char16_t>(0xD800 + (code >> 10)));
      text->push_back(static_cast<char16_t>(0xDC00 + (code & 0x3FF)));
    } else {
      text->push_back(static_cast<char16_t>(code));
    }
    i += length;
  }
  return true;
}

int HexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// data:[MEDIA TYPE][;base64],DATA as Fetch reads it: the data percent-
// decoded, then base64-decoded (forgivingly) when the type says so.
bool ReadDataUrl(const std::string& url, std::u16string* text,
                 std::string* error) {
  const size_t comma = url.find(',');
  if (comma == std::string::npos) {
    *error = "cannot load " + url.substr(0, 64) + ": a data: URL needs a comma";
    return false;
  }
  std::string type = url.substr(5, comma - 5);
  for (char& c : type) c = static_cast<char>(std::tolower(c));
  while (!type.empty() && type.back() == ' ') type.pop_back();
  const bool base64 = type.size() >= 7 &&
                      type.compare(type.size() - 7, 7, ";base64") == 0;
  std::string bytes;
  for (size_t i = comma + 1; i < url.size() && url[i] != '#'; ++i) {
    if (url[i] == '%' && i + 2 < url.size() && HexValue(url[i + 1]) >= 0 &&
        HexValue(url[i + 2]) >= 0) {
      bytes.push_back(static_cast<char>(HexValue(url[i + 1]) * 16 +
                                        HexValue(url[i + 2])));
      i += 2;
    } else {
      bytes.push_back(url[i]);
    }
  }
  if (base64) {
    static constexpr char kAlphabet[] =
        "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
    std::string decoded;
    uint32_t buffer = 0;
    int bits = 0;
    size_t symbols = 0;
    for (char c : bytes) {
      if (c == ' ' || c == '\t' || c == '\n' || c == '\f' || c == '\r' ||
          c == '=') {
        continue;
      }
      const char* at = std::strchr(kAlphabet, c);
      if (!at || c == '\0') {
        *error = "cannot load " + url.substr(0, 64) + ": bad base64";
        return false;
      }
      buffer = (buffer << 6) | static_cast<uint32_t>(at - kAlphabet);
      bits += 6;
      ++symbols;
      if (bits >= 8) {
        bits -= 8;
        decoded.push_back(static_cast<char>((buffer >> bits) & 0xFF));
      }
    }
    if (symbols % 4 == 1) {
      *error = "cannot load " + url.substr(0, 64) + ": bad base64";
      return false;
    }
    bytes = std::move(decoded);
  }
  if (bytes.size() > kMaxPageResourceBytes) {
    *error = "cannot load a data: URL: it is larger than 4 MiB";
    return false;
  }
  if (!DecodeUtf8(bytes, text)) {
    *error = "cannot load a data: URL: it is not UTF-8";
    text->clear();
    return false;
  }
  return true;
}

}  // namespace

bool ReadPageResource(const std::string& url, std::u16string* text,
                      std::string* error) {
  text->clear();
  if (url == "about:blank") return true;
  if (url.compare(0, 5, "data:") == 0) return ReadDataUrl(url, text, error);
  std::string path;
  if (!FilePath(url, &path)) {
    *error = "cannot load " + url +
             ": the stand-in renderer loads only file: URLs and about:blank";
    return false;
  }
  // Not blocking: opening a FIFO would wait for a writer.
  const int fd = open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
  if (fd < 0) {
    *error = "cannot load " + url + ": " + std::strerror(errno);
    return false;
  }
  struct stat info;
  std::string bytes;
  std::string problem;
  if (fstat(fd, &info) != 0) {
    problem = std::strerror(errno);
  } else if (S_ISDIR(info.st_mode)) {
    problem = "it is a directory";
  } else if (!S_ISREG(info.st_mode)) {
    problem = "it is not a regular file";
  } else if (static_cast<uint64_t>(info.st_size) > kMaxPageResourceBytes) {
    problem = "it is larger than 4 MiB";
  }
  char chunk[64 * 1024];
  while (problem.empty()) {
    const ssize_t got = read(fd, chunk, sizeof chunk);
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) problem = std::strerror(errno);
    if (got <= 0) break;
    bytes.append(chunk, static_cast<size_t>(got));
    if (bytes.size() > kMaxPageResourceBytes)
      problem = "it is larger than 4 MiB";
  }
  close(fd);
  if (problem.empty() && !DecodeUtf8(bytes, text)) problem = "it is not UTF-8";
  if (problem.empty()) return true;
  *error = "cannot load " + url + ": " + problem;
  text->clear();
  return false;
}

namespace {

// The real path of `path`, symbolic links resolved; empty when it does not
// exist.
std::string RealPath(const std::string& path) {
  char resolved[PATH_MAX];
  return realpath(path.c_str(), resolved) ? std::string(resolved) : "";
}

}  // namespace

bool IsFileOfPageFolder(const std::string& page_url, const std::string& url) {
  std::string page_path;
  std::string path;
  if (!FilePath(page_url, &page_path) || !FilePath(url, &path)) return false;
  const size_t slash = page_path.rfind('/');
  if (slash == std::string::npos) return false;
  const std::string folder = RealPath(page_path.substr(0, slash + 1));
  const std::string file = RealPath(path);
  if (folder.empty() || file.empty()) return false;
  struct stat info;
  if (stat(file.c_str(), &info) != 0 || !S_ISREG(info.st_mode)) return false;
  const std::string prefix = folder == "/" ? folder : folder + "/";
  return file.compare(0, prefix.size(), prefix) == 0;
}

// ---------------------------------------------------------------------------
// A CefDOMNode over an element of a page's document. Valid during the
// callback that passes it (EndScope), and only while its context lives;
// every answer is read from the document when asked.

class DomNode : public UnimplementedDOMNode {
 public:
  DomNode(JSContext* cx, JSObject* element, JSObject* api)
      : cx_(cx), element_(cx, element), api_(cx, api) {}

  void EndScope() { in_scope_ = false; }
  JSObject* element() const { return element_; }

  Type GetType() override {
    int32_t type = 0;
    if (!Call("GetType", "nodeType", [&](JS::HandleValue v) {
          type = v.isInt32() ? v.toInt32() : 0;
        })) {
      return DOM_NODE_TYPE_UNSUPPORTED;
    }
    switch (type) {
      case 1:
        return DOM_NODE_TYPE_ELEMENT;
      case 3:
        return DOM_NODE_TYPE_TEXT;
      case 4:
        return DOM_NODE_TYPE_CDATA_SECTION;
      case 7:
        return DOM_NODE_TYPE_PROCESSING_INSTRUCTIONS;
      case 8:
        return DOM_NODE_TYPE_COMMENT;
      case 9:
        return DOM_NODE_TYPE_DOCUMENT;
      case 10:
        return DOM_NODE_TYPE_DOCUMENT_TYPE;
      case 11:
        return DOM_NODE_TYPE_DOCUMENT_FRAGMENT;
      default:
        return DOM_NODE_TYPE_UNSUPPORTED;
    }
  }
  bool IsText() override { return GetType() == DOM_NODE_TYPE_TEXT; }
  bool IsElement() override { return GetType() == DOM_NODE_TYPE_ELEMENT; }
  bool IsEditable() override { return Bool("IsEditable", "isEditable"); }
  bool IsFormControlElement() override {
    return Bool("IsFormControlElement", "isFormControl");
  }
  CefString GetFormControlElementType() override {
    return Text("GetFormControlElementType", "formControlType");
  }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    if (!InScope("IsSame")) return false;
    auto* other = dynamic_cast<DomNode*>(that.get());
    return other && other->element_.get() == element_.get();
  }
  CefString GetName() override { return Text("GetName", "name"); }
  CefString GetValue() override { return Text("GetValue", "value"); }
  CefString GetAsMarkup() override { return Text("GetAsMarkup", "markup"); }
  CefString GetElementTagName() override {
    return Text("GetElementTagName", "tagName");
  }
  bool HasElementAttributes() override {
    return Bool("HasElementAttributes", "hasAttributes");
  }
  bool HasElementAttribute(const CefString& name) override {
    return Bool("HasElementAttribute", "hasAttribute", name);
  }
  CefString GetElementAttribute(const CefString& name) override {
    return Text("GetElementAttribute", "attribute", name);
  }
  CefString GetElementInnerText() override {
    return Text("GetElementInnerText", "innerText");
  }

 private:
  bool InScope(const char* method) const {
    if (in_scope_ && element_.get() && IsInLiveContext(element_.get())) {
      return true;
    }
    std::fprintf(stderr,
                 "cef stand-in: CefDOMNode::%s on a node whose callback has "
                 "returned or whose document is gone; DOM objects are valid "
                 "only during the callback that passes them\n",
                 method);
    std::fflush(stderr);
    return false;
  }

  // api.node(element, what, argument), handing its result to `use`.
  template <typename Use>
  bool Call(const char* method, const char* what, Use use,
            const CefString& argument = CefString()) {
    if (!InScope(method)) return false;
    JSAutoRealm realm(cx_, element_);
    const std::u16string arg = argument.ToString16();
    JS::RootedValueArray<3> args(cx_);
    args[0].setObject(*element_);
    JSString* what_string = JS_NewStringCopyZ(cx_, what);
    if (what_string) args[1].setString(what_string);
    JSString* arg_string =
        what_string ? JS_NewUCStringCopyN(cx_, arg.data(), arg.size())
                    : nullptr;
    if (!arg_string) {
      JS_ClearPendingException(cx_);
      return false;
    }
    args[2].setString(arg_string);
    JS::RootedValue result(cx_);
    if (!JS_CallFunctionName(cx_, api_, "node", args, &result)) {
      JS_ClearPendingException(cx_);
      return false;
    }
    use(result);
    return true;
  }
  bool Bool(const char* method, const char* what,
            const CefString& argument = CefString()) {
    bool out = false;
    Call(
        method, what,
        [&](JS::HandleValue v) { out = v.isBoolean() && v.toBoolean(); },
        argument);
    return out;
  }
  CefString Text(const char* method, const char* what,
                 const CefString& argument = CefString()) {
    std::u16string out;
    Call(
        method, what, [&](JS::HandleValue v) { out = ToText(cx_, v); },
        argument);
    return out;
  }

  JSContext* const cx_;
  JS::PersistentRooted<JSObject*> element_;
  JS::PersistentRooted<JSObject*> api_;
  bool in_scope_ = true;

  IMPLEMENT_REFCOUNTING(DomNode);
};

// ---------------------------------------------------------------------------
// The environment.

class PageEnvironment::Impl {
 public:
  explicit Impl(PageHost* host) : host_(host) {}
  ~Impl() {
    timers_.clear();
    realms_.clear();
  }

  static Impl* Current() { return g_environment; }
  PageHost* host() const { return host_; }

  // Per context.
  struct RealmState {
    double origin_ms = 0;
    int32_t next_timer_id = 1;
    bool dom_loading = false;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> api;
  };
  RealmState* StateOf(JS::Realm* realm) {
    auto it = realms_.find(realm);
    return it == realms_.end() ? nullptr : it->second.get();
  }
  RealmState* StateOfObject(JSObject* object) {
    return StateOf(JS::GetObjectRealmOrNull(object));
  }

  bool SetUpGlobal(JSContext* cx, JS::HandleObject global);

  // The clock.
  double ReadClock() {
    now_ms_ += kClockReadStepMs;
    return now_ms_;
  }
  double now_ms() const { return now_ms_; }

  // Timers.
  struct Timer {
    JS::Realm* realm = nullptr;
    int32_t id = 0;
    double interval_ms = -1;  // negative: a timeout
    int nesting = 0;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> global;
    std::unique_ptr<JS::PersistentRooted<JS::Value>> handler;
    std::unique_ptr<JS::PersistentRooted<JSObject*>> arguments;  // an array
  };
  using TimerKey = std::pair<double, uint64_t>;  // due time, order of setting

  int32_t SetTimer(JSContext* cx, const JS::CallArgs& args, bool repeat);
  void ClearTimer(JS::Realm* realm, int32_t id);
  bool RunNextTimer();
  bool has_timers() const { return !timers_.empty(); }

  void Forget(JS::Realm* realm) {
    for (auto it = timers_.begin(); it != timers_.end();) {
      if (it->second.realm == realm) {
        it = timers_.erase(it);
      } else {
        ++it;
      }
    }
    realms_.erase(realm);
  }

  // The DOM of a context: instantiated at most once.
  bool EnsureDom(JSContext* cx, JS::HandleObject global,
                 const std::u16string& html, const std::string& url);
  // Calls api[name](...args) in the context; false (reported) on a throw.
  bool CallApi(JSContext* cx, JSObject* global, const char* name,
               const JS::HandleValueArray& args, JS::MutableHandleValue result);

  void NotifyFocus(JSContext* cx, JS::HandleObject global,
                   JS::HandleValue element);

  // Fires the "error" event of the pending exception at the window of
  // `global` (when its document is made: no listener can be there before).
  // True when the page cancelled it: the exception is no longer pending.
  // Otherwise it is pending again, as it was.
  bool PageHandlesException(JSContext* cx, JSObject* global);
  // Hands a promise rejected with no handler to the page of the current
  // realm (when its document is made), which fires "unhandledrejection" and
  // reports it unless cancelled; false when there is no page to take it.
  // With `handled`, such a promise has a handler now ("rejectionhandled").
  bool PageTakesRejection(JSContext* cx, JS::HandleObject promise,
                          bool handled);

  // The entries of one storage area (localStorage of an origin, or
  // sessionStorage of a browser and an origin), for this run; sorted by
  // key, as Chromium keeps them.
  using StorageArea = std::map<std::u16string, std::u16string>;
  StorageArea& storage(const std::string& key) { return storage_[key]; }

  // srcdoc documents of frames made but not loaded yet.
  void SetSrcdoc(int64_t frame_id, std::u16string html) {
    srcdocs_[frame_id] = std::move(html);
  }
  bool TakeSrcdoc(int64_t frame_id, std::u16string* html) {
    auto it = srcdocs_.find(frame_id);
    if (it == srcdocs_.end()) return false;
    *html = std::move(it->second);
    srcdocs_.erase(it);
    return true;
  }

  // The next bytes of the renderer's random numbers (crypto), the same on
  // every run: splitmix64 from a fixed seed.
  uint8_t NextRandomByte() {
    if (random_left_ == 0) {
      uint64_t z = (random_state_ += 0x9E3779B97F4A7C15ull);
      z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
      z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
      random_bits_ = z ^ (z >> 31);
      random_left_ = 8;
    }
    const uint8_t byte = static_cast<uint8_t>(random_bits_);
    random_bits_ >>= 8;
    --random_left_;
    return byte;
  }

  // Runs the on-demand bundle `name` (dom_bundle.h) in the current realm
  // and takes the global it leaves (`result_name`, deleted). The bundle is
  // compiled once, and recorded by the first realm that runs it, as the
  // DOM's is (below). False for an unknown name.
  bool RunOnDemandBundle(JSContext* cx, const std::string& name,
                         const char* result_name,
                         JS::MutableHandleValue result);

 private:
  JS::Stencil* DomStencil(JSContext* cx);
  JS::Stencil* CompileBundle(JSContext* cx, const EmbeddedScript& bundle,
                             RefPtr<JS::Stencil>* cache);
  JSScript* InstantiateBundle(JSContext* cx, JS::Stencil* stencil,
                              const char* name);
  bool ExecuteBundle(JSContext* cx, JS::HandleScript script,
                     const char* result_name, JS::MutableHandleValue result);
  // A bundle's functions are compiled lazily, as they first run, and each
  // realm instantiated from the same stencil compiles them again. So the
  // first realm that instantiates a bundle records what it compiles (from
  // its instantiation, StartEncoding, until FinishEncoding: for the DOM's
  // bundle, until its document is made; for an on-demand bundle, until
  // another realm needs it or the next document is made), and the stencil
  // in `cache` is replaced by one that has those functions compiled: later
  // realms start without compiling them. If recording fails, they go on with the stencil as
  // compiled. A stencil must not be instantiated while it is recorded, so
  // what instantiates one finishes its recording first. FinishEncoding
  // does nothing when `cache` is not recorded.
  void StartEncoding(JSContext* cx, RefPtr<JS::Stencil>* cache,
                     const char* name, JS::HandleScript script);
  void FinishEncoding(JSContext* cx, RefPtr<JS::Stencil>* cache);

  PageHost* const host_;
  bool reporting_exception_ = false;  // in PageHandlesException
  double now_ms_ = 0;
  uint64_t next_timer_order_ = 0;
  int32_t detached_timer_ids_ = 0;
  int current_nesting_ = 0;
  std::map<TimerKey, Timer> timers_;
  std::unordered_map<JS::Realm*, std::unique_ptr<RealmState>> realms_;
  RefPtr<JS::Stencil> dom_stencil_;
  std::map<std::string, RefPtr<JS::Stencil>> on_demand_stencils_;
  // The stencils recorded (or tried), and the scripts of the realms that
  // record them while they do.
  struct Recording {
    const char* name;  // the bundle's file name
    std::unique_ptr<JS::PersistentRooted<JSScript*>> script;
  };
  std::set<RefPtr<JS::Stencil>*> recorded_;
  std::map<RefPtr<JS::Stencil>*, Recording> recordings_;
  std::map<std::string, StorageArea> storage_;
  std::map<int64_t, std::u16string> srcdocs_;
  uint64_t random_state_ = RandomSeed();
  uint64_t random_bits_ = 0;
  int random_left_ = 0;
};

namespace {

using Impl = PageEnvironment::Impl;

CefRefPtr<CefV8Context> ContextOf(JSObject* object) {
  return LiveContextOf(object);
}

CefRefPtr<CefFrame> FrameOf(JSObject* object) {
  CefRefPtr<CefV8Context> context = ContextOf(object);
  return context ? context->GetFrame() : nullptr;
}

// HTML's "report an exception": the page's window hears of the pending
// exception first, as an "error" event (which window.onerror sees too);
// unless the page cancels that event, the renderer reports the exception
// as uncaught.
void ReportException(JSObject* object) {
  Impl* env = Impl::Current();
  JSContext* cx = EngineJSContext();
  if (env && cx && object && env->PageHandlesException(cx, object)) return;
  ReportPendingExceptionIn(object);
}

// WebIDL's `long`: what a timer's delay and id are converted to.
bool ToLong(JSContext* cx, JS::HandleValue value, int32_t* out) {
  double number;
  if (!JS::ToNumber(cx, value, &number)) return false;
  *out = JS::ToInt32(number);
  return true;
}

// --- Timers. ---

bool SetTimeout(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  if (!env) return ThrowError(cx, "the page environment is gone");
  const int32_t id = env->SetTimer(cx, args, /*repeat=*/false);
  if (id < 0) return false;
  args.rval().setInt32(id);
  return true;
}

bool SetInterval(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  if (!env) return ThrowError(cx, "the page environment is gone");
  const int32_t id = env->SetTimer(cx, args, /*repeat=*/true);
  if (id < 0) return false;
  args.rval().setInt32(id);
  return true;
}

// clearTimeout and clearInterval share one list of ids, as in HTML.
bool ClearTimer(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Before rval() is set: it shares its slot with the callee.
  JS::Realm* realm = JS::GetObjectRealmOrNull(&args.callee());
  args.rval().setUndefined();
  Impl* env = Impl::Current();
  int32_t id = 0;
  if (!env || args.length() == 0) return true;
  if (!ToLong(cx, args[0], &id)) return false;
  env->ClearTimer(realm, id);
  return true;
}

// The reaction behind queueMicrotask: calls the callback without arguments
// and reports what it throws, as HTML does.
bool RunMicrotask(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue callback(cx,
                           js::GetFunctionNativeReserved(&args.callee(), 0));
  args.rval().setUndefined();
  JS::RootedValue ignored(cx);
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (!JS::Call(cx, JS::UndefinedHandleValue, callback,
                JS::HandleValueArray::empty(), &ignored)) {
    ReportException(global);
  }
  return true;
}

bool QueueMicrotask(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  if (args.length() == 0 || !args[0].isObject() ||
      !JS::IsCallable(&args[0].toObject())) {
    return ThrowTypeError(cx, "queueMicrotask: the argument is not a function");
  }
  JSFunction* reaction =
      js::NewFunctionWithReserved(cx, RunMicrotask, 0, 0, "queueMicrotask");
  if (!reaction) return false;
  JS::RootedObject reaction_object(cx, JS_GetFunctionObject(reaction));
  js::SetFunctionNativeReserved(reaction_object, 0, args[0]);
  JS::RootedObject resolved(
      cx, JS::CallOriginalPromiseResolve(cx, JS::UndefinedHandleValue));
  if (!resolved) return false;
  JS::RootedObject none(cx);
  if (!JS::CallOriginalPromiseThen(cx, resolved, reaction_object, none)) {
    return false;
  }
  args.rval().setUndefined();
  return true;
}

// --- The clock. ---

bool PerformanceNow(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  Impl::RealmState* state = env ? env->StateOfObject(&args.callee()) : nullptr;
  args.rval().setDouble(state ? env->ReadClock() - state->origin_ms : 0);
  return true;
}

double DateNowMs(Impl* env) {
  return std::floor(kEpochMs + (env ? env->ReadClock() : 0));
}

bool DateNow(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setDouble(DateNowMs(Impl::Current()));
  return true;
}

// The Date constructor of a page: the engine's own, except that the current
// time (new Date(), Date()) is the renderer's clock. The engine's Date is
// kept in reserved slot 0.
bool DateConstructor(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue engine_date(cx,
                              js::GetFunctionNativeReserved(&args.callee(), 0));
  const double now = DateNowMs(Impl::Current());
  if (!args.isConstructing()) {
    // Date() as a function: the current time as a string.
    JS::RootedObject date(cx, JS::NewDateObject(cx, JS::TimeClip(now)));
    if (!date) return false;
    return JS_CallFunctionName(cx, date, "toString",
                               JS::HandleValueArray::empty(), args.rval());
  }
  JS::RootedValueVector arguments(cx);
  if (args.length() == 0) {
    if (!arguments.append(JS::DoubleValue(now))) return false;
  } else {
    for (unsigned i = 0; i < args.length(); ++i) {
      if (!arguments.append(args[i])) return false;
    }
  }
  JS::RootedValue new_target(cx, args.newTarget());
  // new.target is this function for a plain `new Date`: construct the
  // engine's Date then, so that the result is an ordinary Date.
  if (new_target.isObject() && &new_target.toObject() == &args.callee()) {
    new_target = engine_date;
  }
  JS::RootedObject target(cx, &new_target.toObject());
  JS::RootedObject result(cx);
  if (!JS::Construct(cx, engine_date, target, arguments, &result)) {
    return false;
  }
  args.rval().setObject(*result);
  return true;
}

// --- The DOM, made on first use. ---

constexpr size_t kLazyNameSlot = 0;

// Makes the DOM of the global's context, for a page that touched one of
// its globals. False with an exception pending when that failed; true and
// nothing done while the DOM is being made (domino looks for some of these
// names on the global while it starts).
bool EnsureLazyDom(JSContext* cx, JS::HandleObject global, bool* made) {
  *made = false;
  Impl* env = Impl::Current();
  Impl::RealmState* state = env ? env->StateOfObject(global) : nullptr;
  if (!state || state->dom_loading) return true;
  CefRefPtr<CefFrame> frame = FrameOf(global);
  const std::string url = frame ? frame->GetURL().ToString() : "about:blank";
  const bool fresh = !state->api;
  if (!env->EnsureDom(cx, global, u"", url)) return false;
  *made = true;
  if (!fresh) return true;
  JS::RootedValue ignored(cx);
  JS::RootedObject api(cx, state->api->get());
  return JS_CallFunctionName(cx, api, "markLoaded",
                             JS::HandleValueArray::empty(), &ignored);
}

bool LazyDomGet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue name(
      cx, js::GetFunctionNativeReserved(&args.callee(), kLazyNameSlot));
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  args.rval().setUndefined();
  bool made = false;
  if (!global || !EnsureLazyDom(cx, global, &made)) return !global;
  if (!made) return true;
  JS::RootedId id(cx);
  return JS_ValueToId(cx, name, &id) &&
         JS_GetPropertyById(cx, global, id, args.rval());
}

// `location = url` and the like: makes the DOM, then assigns as page script
// would.
bool LazyDomSet(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue name(
      cx, js::GetFunctionNativeReserved(&args.callee(), kLazyNameSlot));
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  args.rval().setUndefined();
  bool made = false;
  if (!global || !EnsureLazyDom(cx, global, &made)) return !global;
  if (!made) return true;
  JS::RootedId id(cx);
  JS::RootedValue value(cx, args.get(0));
  return JS_ValueToId(cx, name, &id) &&
         JS_SetPropertyById(cx, global, id, value);
}

// --- What the DOM asks of the renderer (the `host` of page_dom.js). ---

bool HostFetch(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const std::string url = Utf8(ToText(cx, args.get(0)));
  std::u16string text;
  std::string error;
  if (!ReadPageResource(url, &text, &error)) return ThrowError(cx, error);
  JSString* result = JS_NewUCStringCopyN(cx, text.data(), text.size());
  if (!result) return false;
  args.rval().setString(result);
  return true;
}

// Runs a script of the document as a classic script of the global; what it
// throws is reported and the document goes on, as in a browser. With a
// third argument true (a script the parser runs, with no page script under
// it), the promise jobs it queued run after it: HTML's microtask
// checkpoint. A fourth is the line of the document where its text starts
// (1 when not given).
bool HostRunScript(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const std::u16string code = ToText(cx, args.get(0));
  const std::string url = Utf8(ToText(cx, args.get(1)));
  const bool checkpoint = JS::ToBoolean(args.get(2));
  double line = 1;
  if (args.get(3).isNumber()) line = args.get(3).toNumber();
  if (!(line >= 1 && line <= 1e9)) line = 1;
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::CompileOptions options(cx);
  options.setFileAndLine(url.c_str(), static_cast<unsigned>(line));
  JS::SourceText<char16_t> source;
  JS::RootedValue ignored(cx);
  const bool ran = source.init(cx, code.data(), code.size(),
                               JS::SourceOwnership::Borrowed) &&
                   JS::Evaluate(cx, options, source, &ignored);
  if (!ran) ReportException(global);
  if (checkpoint) js::RunJobs(cx);
  args.rval().setBoolean(ran);
  return true;
}

// Whether `source` names one of the DOM's bundles ("pellucid-dom.js",
// "pellucid-dom-url.js"...): the renderer's own code, not the page's.
bool IsDomBundle(JSContext* cx, JSString* source) {
  constexpr std::u16string_view kPrefix = u"pellucid-dom";
  const std::u16string name = CopyEngineString(cx, source);
  return name.size() >= kPrefix.size() + 3 &&
         name.compare(0, kPrefix.size(), kPrefix) == 0 &&
         name.compare(name.size() - 3, 3, u".js") == 0 &&
         name.find(u'/') == std::u16string::npos;
}

// host.checkpoint(): HTML's microtask checkpoint after a listener, made
// only when no page script is on the stack below it (every frame is the
// DOM's own, as for a user's action or a task of the renderer): then the
// promise jobs run now, as they would after a task.
bool HostCheckpoint(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  JS::RootedObject frame(cx);
  if (!JS::CaptureCurrentStack(cx, &frame)) {
    JS_ClearPendingException(cx);
    return true;
  }
  constexpr auto kOwnFrames = JS::SavedFrameSelfHosted::Exclude;
  while (frame) {
    JS::RootedString source(cx);
    if (JS::GetSavedFrameSource(cx, nullptr, frame, &source, kOwnFrames) !=
            JS::SavedFrameResult::Ok ||
        !source || !IsDomBundle(cx, source)) {
      return true;
    }
    JS::RootedObject parent(cx);
    JS::RootedString cause(cx);
    if (JS::GetSavedFrameParent(cx, nullptr, frame, &parent, kOwnFrames) !=
        JS::SavedFrameResult::Ok) {
      return true;
    }
    // An asynchronous parent is history, not the stack.
    if (parent &&
        JS::GetSavedFrameAsyncCause(cx, nullptr, parent, &cause, kOwnFrames) ==
            JS::SavedFrameResult::Ok &&
        cause) {
      break;
    }
    frame = parent;
  }
  js::RunJobs(cx);
  return true;
}

bool HostNavigate(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  CefRefPtr<CefFrame> frame = FrameOf(&args.callee());
  if (env && frame)
    env->host()->NavigateLater(frame, Utf8(ToText(cx, args.get(0))));
  args.rval().setUndefined();
  return true;
}

bool HostCreateFrame(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  CefRefPtr<CefFrame> frame = FrameOf(&args.callee());
  int64_t id = 0;
  std::string url = Utf8(ToText(cx, args.get(0)));
  // A frame whose URL is an ancestor's (fragments aside) a second time
  // stays empty, as Blink refuses it (it allows one level of recursion):
  // pages can't nest themselves without end.
  const auto without_fragment = [](const std::string& text) {
    return text.substr(0, text.find('#'));
  };
  if (url != "about:blank" && url != "about:srcdoc") {
    int found = 0;
    for (CefRefPtr<CefFrame> ancestor = frame; ancestor;
         ancestor = ancestor->GetParent()) {
      if (without_fragment(ancestor->GetURL().ToString()) ==
              without_fragment(url) &&
          ++found > 1) {
        url = "about:blank";
        break;
      }
    }
  }
  if (env && frame) {
    id = env->host()->CreateChildFrame(frame, url,
                                       Utf8(ToText(cx, args.get(1))));
    if (id != 0 && url == "about:srcdoc") {
      env->SetSrcdoc(id, ToText(cx, args.get(2)));
    }
  }
  args.rval().setDouble(static_cast<double>(id));
  return true;
}

// host.frameWindow(id): the window of the child frame `id` (an iframe's
// contentWindow), as this realm may see it: the engine's wrap callback puts
// a window of another origin behind its cross-origin wrapper. Null while
// the frame has no document.
bool HostFrameWindow(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  CefRefPtr<CefFrame> frame = FrameOf(&args.callee());
  double id = 0;
  if (!JS::ToNumber(cx, args.get(0), &id)) return false;
  args.rval().setNull();
  CefRefPtr<CefBrowser> browser = frame ? frame->GetBrowser() : nullptr;
  CefRefPtr<CefFrame> child =
      browser && id > 0 ? browser->GetFrame(static_cast<int64_t>(id)) : nullptr;
  if (!child || !child->GetParent() ||
      child->GetParent()->GetIdentifier() != frame->GetIdentifier()) {
    return true;
  }
  CefRefPtr<CefV8Context> context = child->GetV8Context();
  JSObject* window = context ? GlobalOfContext(context) : nullptr;
  if (!window) return true;
  JS::RootedValue value(cx, JS::ObjectValue(*window));
  if (!JS_WrapValue(cx, &value)) return false;
  args.rval().set(value);
  return true;
}

// host.loadOnDemand(name): the exports of the on-demand bundle `name`,
// run in this realm (page_dom.js calls it once per name, when its page
// first needs that library).
bool HostLoadOnDemand(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  if (!env) return ThrowError(cx, "the page environment is gone");
  const std::string name = Utf8(ToText(cx, args.get(0)));
  JS::RootedValue loaders(cx);
  if (!env->RunOnDemandBundle(cx, name, "__pellucidOnDemand", &loaders)) {
    if (!JS_IsExceptionPending(cx)) {
      return ThrowError(cx, "the on-demand libraries could not be loaded");
    }
    return false;
  }
  args.rval().set(loaders);
  return true;
}

bool HostRemoveFrame(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  double id = 0;
  if (!JS::ToNumber(cx, args.get(0), &id)) return false;
  if (env) env->host()->RemoveChildFrame(static_cast<int64_t>(id));
  args.rval().setUndefined();
  return true;
}

bool HostWillFocus(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  CefRefPtr<CefFrame> frame = FrameOf(&args.callee());
  if (env && frame) env->host()->WillFocus(frame);
  args.rval().setUndefined();
  return true;
}

bool HostFocusChanged(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue element(cx, args.get(0));
  if (env && global) env->NotifyFocus(cx, global, element);
  args.rval().setUndefined();
  return true;
}

bool HostReportError(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  const std::u16string text = ToText(cx, args.get(0));
  CefRefPtr<CefV8Context> context = ContextOf(&args.callee());
  args.rval().setUndefined();
  if (!context) return true;
  // Reported as an exception that no script caught, with the text as is.
  JSString* message = JS_NewUCStringCopyN(cx, text.data(), text.size());
  if (!message) return false;
  JS::RootedValue value(cx, JS::StringValue(message));
  JS_SetPendingException(cx, value);
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  ReportException(global);
  args.rval().setUndefined();
  return true;
}

// Reports `value` as an exception that no script caught (a listener or a
// callback of the page threw), and goes on; with a second argument of
// true, the page's "error" event has been fired already (reportError()).
bool HostReportException(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue value(cx, args.get(0));
  const bool dispatched = args.get(1).isTrue();
  args.rval().setUndefined();
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  if (!global || !ContextOf(global)) return true;
  JS_SetPendingException(cx, value);
  if (dispatched) {
    ReportPendingExceptionIn(global);
  } else {
    ReportException(global);
  }
  return true;
}

// The engine's structured clone, within this renderer.
bool HostStructuredClone(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedValue value(cx, args.get(0));
  // A buffer's clone is made twice over before the copy is handed back
  // (serialized, then read back), and both count until the first goes.
  if (value.isObject()) {
    JSObject* unwrapped = js::CheckedUnwrapStatic(&value.toObject());
    uint64_t bytes = 0;
    if (unwrapped && JS::IsArrayBufferObject(unwrapped)) {
      bytes = JS::GetArrayBufferByteLength(unwrapped);
    } else if (unwrapped && JS_IsArrayBufferViewObject(unwrapped)) {
      bytes = JS_GetArrayBufferViewByteLength(unwrapped);
    }
    if (!cef_standin::script_internal::CheckBufferFits(cx, 2 * bytes))
      return false;
  }
  JS::RootedValue copy(cx);
  if (!JS_StructuredClone(cx, value, &copy, nullptr, nullptr)) return false;
  args.rval().set(copy);
  return true;
}

bool HostRandomBytes(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  double count = 0;
  if (!env || !JS::ToNumber(cx, args.get(0), &count)) return false;
  if (!(count >= 0 && count <= 65536)) return ThrowError(cx, "too many random bytes");
  const size_t length = static_cast<size_t>(count);
  JS::RootedObject array(cx, JS_NewUint8Array(cx, length));
  if (!array) return false;
  {
    JS::AutoCheckCannotGC nogc;
    bool shared = false;
    uint8_t* data = JS_GetUint8ArrayData(array, &shared, nogc);
    for (size_t i = 0; i < length; ++i) data[i] = env->NextRandomByte();
  }
  args.rval().setObject(*array);
  return true;
}

// The origin whose storage a document at the frame uses: "file://" for
// every file: URL (Chromium keeps one storage for them), the origin of an
// http(s) or client URL; an about:blank frame's is its parent's. Empty
// where storage is denied (data: and other opaque origins).
std::string StorageOrigin(CefRefPtr<CefFrame> frame) {
  while (frame) {
    const std::string url = frame->GetURL().ToString();
    if ((url == "about:blank" || url == "about:srcdoc" || url.empty()) &&
        frame->GetParent()) {
      frame = frame->GetParent();
      continue;
    }
    if (url.compare(0, 5, "file:") == 0) return "file://";
    const Origin origin = Origin::ForDocument(url, nullptr);
    return origin.is_opaque() ? "" : origin.serialization();
  }
  return "";
}

// host.storage(area, operation, key, value): "check" (whether the document
// may use storage), "get", "set", "remove", "clear" and "keys".
bool HostStorage(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  CefRefPtr<CefFrame> frame = FrameOf(&args.callee());
  args.rval().setUndefined();
  if (!env || !frame) return ThrowError(cx, "storage is not available");
  const std::string area = Utf8(ToText(cx, args.get(0)));
  const std::string operation = Utf8(ToText(cx, args.get(1)));
  const std::string origin = StorageOrigin(frame);
  if (operation == "check") {
    args.rval().setBoolean(!origin.empty());
    return true;
  }
  if (origin.empty()) return ThrowError(cx, "storage is denied");
  std::string key = area + " " + origin;
  if (area == "sessionStorage") {
    CefRefPtr<CefBrowser> browser = frame->GetBrowser();
    key += " " + std::to_string(browser ? browser->GetIdentifier() : 0);
  }
  Impl::StorageArea& entries = env->storage(key);
  const std::u16string name = ToText(cx, args.get(2));
  if (operation == "get") {
    auto it = entries.find(name);
    if (it == entries.end()) {
      args.rval().setNull();
      return true;
    }
    JSString* text =
        JS_NewUCStringCopyN(cx, it->second.data(), it->second.size());
    if (!text) return false;
    args.rval().setString(text);
  } else if (operation == "set") {
    entries[name] = ToText(cx, args.get(3));
  } else if (operation == "remove") {
    entries.erase(name);
  } else if (operation == "clear") {
    entries.clear();
  } else if (operation == "keys") {
    JS::RootedObject keys(cx, JS::NewArrayObject(cx, 0));
    if (!keys) return false;
    uint32_t i = 0;
    for (const auto& entry : entries) {
      JS::RootedString text(
          cx, JS_NewUCStringCopyN(cx, entry.first.data(), entry.first.size()));
      if (!text || !JS_SetElement(cx, keys, i++, text)) return false;
    }
    args.rval().setObject(*keys);
  }
  return true;
}

bool SetStringProperty(JSContext* cx, JS::HandleObject object, const char* name,
                       const std::u16string& text) {
  JS::RootedString value(cx, JS_NewUCStringCopyN(cx, text.data(), text.size()));
  return value && JS_DefineProperty(cx, object, name, value, JSPROP_ENUMERATE);
}

// host.request(url, method, body): what a page's fetch() or XMLHttpRequest
// gets, { status, statusText, contentType, body, url }, or { error } for a
// network error. A file of the page's folder is read here; the renderer's
// host answers the rest, or nothing does.
bool HostRequest(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  Impl* env = Impl::Current();
  CefRefPtr<CefFrame> frame = FrameOf(&args.callee());
  const std::string url = Utf8(ToText(cx, args.get(0)));
  const std::string method = Utf8(ToText(cx, args.get(1)));
  JS::RootedObject answer(cx, JS_NewPlainObject(cx));
  if (!answer) return false;
  args.rval().setObject(*answer);
  PageResponse response;
  bool answered = false;
  std::string error = "net::ERR_FAILED";
  if (url.compare(0, 5, "data:") == 0) {
    std::string why;
    answered = ReadPageResource(url, &response.body, &why);
    const size_t comma = url.find(',');
    std::string type = url.substr(5, comma == std::string::npos ? 0 : comma - 5);
    const size_t base64 = type.find(";base64");
    if (base64 != std::string::npos) type.resize(base64);
    response.content_type = type.empty() ? "text/plain;charset=US-ASCII" : type;
  } else if (frame && IsFileOfPageFolder(frame->GetURL().ToString(), url)) {
    std::string why;
    answered = ReadPageResource(url, &response.body, &why);
    if (!answered) error = why;
    const size_t dot = url.rfind('.');
    const std::string extension = dot == std::string::npos ? "" : url.substr(dot);
    response.content_type = extension == ".json"  ? "application/json"
                            : extension == ".html" ? "text/html"
                            : extension == ".js"   ? "text/javascript"
                            : extension == ".css"  ? "text/css"
                                                   : "text/plain";
  } else if (env && frame) {
    const std::u16string body =
        args.get(2).isNullOrUndefined() ? u"" : ToText(cx, args.get(2));
    answered = env->host()->AnswerRequest(frame, method, url, body, &response);
  }
  if (!answered) {
    JS::RootedString text(cx, JS_NewStringCopyN(cx, error.data(), error.size()));
    return text && JS_DefineProperty(cx, answer, "error", text, JSPROP_ENUMERATE);
  }
  if (!response.headers.empty()) {
    JS::RootedObject headers(cx, JS::NewArrayObject(cx, 0));
    if (!headers) return false;
    uint32_t index = 0;
    for (const auto& [name, value] : response.headers) {
      JS::RootedObject pair(cx, JS::NewArrayObject(cx, 2));
      JS::RootedValue text(cx);
      if (!pair) return false;
      for (uint32_t i = 0; i < 2; ++i) {
        const std::string& part = i == 0 ? name : value;
        const std::u16string part16 = CefString(part).ToString16();
        JSString* s = JS_NewUCStringCopyN(cx, part16.data(), part16.size());
        if (!s) return false;
        text.setString(s);
        if (!JS_SetElement(cx, pair, i, text)) return false;
      }
      if (!JS_SetElement(cx, headers, index++, pair)) return false;
    }
    if (!JS_DefineProperty(cx, answer, "headers", headers, JSPROP_ENUMERATE))
      return false;
  }
  return JS_DefineProperty(cx, answer, "status", response.status,
                           JSPROP_ENUMERATE) &&
         SetStringProperty(cx, answer, "contentType",
                           CefString(response.content_type).ToString16()) &&
         SetStringProperty(cx, answer, "body", response.body) &&
         SetStringProperty(cx, answer, "url", CefString(url).ToString16());
}

const JSFunctionSpec kHostFunctions[] = {
    JS_FN("fetch", HostFetch, 1, 0),
    JS_FN("runScript", HostRunScript, 3, 0),
    JS_FN("navigate", HostNavigate, 1, 0),
    JS_FN("createFrame", HostCreateFrame, 3, 0),
    JS_FN("removeFrame", HostRemoveFrame, 1, 0),
    JS_FN("frameWindow", HostFrameWindow, 1, 0),
    JS_FN("loadOnDemand", HostLoadOnDemand, 1, 0),
    JS_FN("checkpoint", HostCheckpoint, 0, 0),
    JS_FN("willFocus", HostWillFocus, 0, 0),
    JS_FN("focusChanged", HostFocusChanged, 1, 0),
    JS_FN("reportError", HostReportError, 1, 0),
    JS_FN("reportException", HostReportException, 1, 0),
    JS_FN("structuredClone", HostStructuredClone, 1, 0),
    JS_FN("randomBytes", HostRandomBytes, 1, 0),
    JS_FN("storage", HostStorage, 4, 0),
    JS_FN("request", HostRequest, 3, 0),
    JS_FS_END,
};

const JSFunctionSpec kTimerFunctions[] = {
    JS_FN("setTimeout", SetTimeout, 2, JSPROP_ENUMERATE),
    JS_FN("setInterval", SetInterval, 2, JSPROP_ENUMERATE),
    JS_FN("clearTimeout", ClearTimer, 1, JSPROP_ENUMERATE),
    JS_FN("clearInterval", ClearTimer, 1, JSPROP_ENUMERATE),
    JS_FN("queueMicrotask", QueueMicrotask, 1, JSPROP_ENUMERATE),
    JS_FS_END,
};

}  // namespace

bool Impl::SetUpGlobal(JSContext* cx, JS::HandleObject global) {
  auto state = std::make_unique<RealmState>();
  state->origin_ms = now_ms_;
  if (!JS_DefineFunctions(cx, global, kTimerFunctions)) return false;

  // performance.now() and performance.timeOrigin.
  JS::RootedObject performance(cx, JS_NewPlainObject(cx));
  if (!performance ||
      !JS_DefineFunction(cx, performance, "now", PerformanceNow, 0,
                         JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx, performance, "timeOrigin", kEpochMs + now_ms_,
                         JSPROP_ENUMERATE | JSPROP_READONLY) ||
      !JS_DefineProperty(cx, global, "performance", performance,
                         JSPROP_ENUMERATE)) {
    return false;
  }

  // Date on the renderer's clock.
  JS::RootedValue engine_date(cx);
  if (!JS_GetProperty(cx, global, "Date", &engine_date) ||
      !engine_date.isObject()) {
    return false;
  }
  JS::RootedObject engine_date_object(cx, &engine_date.toObject());
  JSFunction* date_function = js::NewFunctionWithReserved(
      cx, DateConstructor, 7, JSFUN_CONSTRUCTOR, "Date");
  if (!date_function) return false;
  JS::RootedObject date(cx, JS_GetFunctionObject(date_function));
  js::SetFunctionNativeReserved(date, 0, engine_date);
  JS::RootedValue prototype(cx);
  JS::RootedValue parse(cx);
  JS::RootedValue utc(cx);
  JS::RootedValue date_value(cx, JS::ObjectValue(*date));
  if (!JS_GetProperty(cx, engine_date_object, "prototype", &prototype) ||
      !prototype.isObject() ||
      !JS_GetProperty(cx, engine_date_object, "parse", &parse) ||
      !JS_GetProperty(cx, engine_date_object, "UTC", &utc) ||
      !JS_DefineProperty(cx, date, "prototype", prototype,
                         JSPROP_READONLY | JSPROP_PERMANENT) ||
      !JS_DefineProperty(cx, date, "parse", parse, 0) ||
      !JS_DefineProperty(cx, date, "UTC", utc, 0) ||
      !JS_DefineFunction(cx, date, "now", DateNow, 0, 0)) {
    return false;
  }
  JS::RootedObject prototype_object(cx, &prototype.toObject());
  if (!JS_DefineProperty(cx, prototype_object, "constructor", date_value, 0) ||
      !JS_DefineProperty(cx, global, "Date", date_value, 0)) {
    return false;
  }

  realms_[JS::GetObjectRealmOrNull(global)] = std::move(state);
  return true;
}

int32_t Impl::SetTimer(JSContext* cx, const JS::CallArgs& args, bool repeat) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::Realm* realm = JS::GetObjectRealmOrNull(&args.callee());
  RealmState* state = StateOf(realm);
  if (!state || !global) {
    // A released document (a detached frame's): an id, as browsers give,
    // of a timer that never runs.
    return ++detached_timer_ids_ > 0 ? detached_timer_ids_ : (detached_timer_ids_ = 1);
  }
  JS::RootedValue handler(cx, args.get(0));
  // A handler that is not a function is code, run as a script when due.
  if (!handler.isObject() || !JS::IsCallable(&handler.toObject())) {
    JS::RootedString code(cx, JS::ToString(cx, handler));
    if (!code) return -1;
    handler.setString(code);
  }
  int32_t delay = 0;
  if (args.length() > 1 && !ToLong(cx, args[1], &delay)) return -1;
  JS::RootedObject extra(cx, JS::NewArrayObject(cx, 0));
  if (!extra) return -1;
  for (unsigned i = 2; i < args.length(); ++i) {
    if (!JS_SetElement(cx, extra, i - 2, args[i])) return -1;
  }
  Timer timer;
  timer.realm = realm;
  timer.id = state->next_timer_id++;
  if (state->next_timer_id <= 0) state->next_timer_id = 1;
  timer.nesting = current_nesting_ + 1;
  double due_in = delay < 0 ? 0 : delay;
  if (timer.nesting > kMaxUnclampedNesting && due_in < kNestedTimerMinimumMs) {
    due_in = kNestedTimerMinimumMs;
  }
  if (repeat) timer.interval_ms = delay < 0 ? 0 : delay;
  timer.global = std::make_unique<JS::PersistentRooted<JSObject*>>(cx, global);
  timer.handler =
      std::make_unique<JS::PersistentRooted<JS::Value>>(cx, handler);
  timer.arguments =
      std::make_unique<JS::PersistentRooted<JSObject*>>(cx, extra);
  const int32_t id = timer.id;
  timers_.emplace(TimerKey(now_ms_ + due_in, next_timer_order_++),
                  std::move(timer));
  return id;
}

void Impl::ClearTimer(JS::Realm* realm, int32_t id) {
  for (auto it = timers_.begin(); it != timers_.end(); ++it) {
    if (it->second.realm == realm && it->second.id == id) {
      timers_.erase(it);
      return;
    }
  }
}

bool Impl::RunNextTimer() {
  if (timers_.empty()) return false;
  auto first = timers_.begin();
  if (first->first.first > now_ms_) now_ms_ = first->first.first;
  Timer timer = std::move(first->second);
  timers_.erase(first);
  JSContext* cx = EngineJSContext();
  if (!cx) return true;
  JS::RootedObject global(cx, timer.global->get());
  if (!IsInLiveContext(global)) return true;
  JS::RootedValue handler(cx, timer.handler->get());
  JS::RootedObject extra(cx, timer.arguments->get());
  // An interval is set again before it runs, so that it can clear itself.
  if (timer.interval_ms >= 0) {
    Timer next;
    next.realm = timer.realm;
    next.id = timer.id;
    next.interval_ms = timer.interval_ms;
    next.nesting = timer.nesting + 1;
    double due_in = timer.interval_ms;
    if (next.nesting > kMaxUnclampedNesting && due_in < kNestedTimerMinimumMs) {
      due_in = kNestedTimerMinimumMs;
    }
    next.global = std::move(timer.global);
    next.handler = std::move(timer.handler);
    next.arguments = std::move(timer.arguments);
    timers_.emplace(TimerKey(now_ms_ + due_in, next_timer_order_++),
                    std::move(next));
  }
  JSAutoRealm realm(cx, global);
  const int outer_nesting = current_nesting_;
  current_nesting_ = timer.nesting;
  bool ok;
  JS::RootedValue ignored(cx);
  if (handler.isString()) {
    const std::u16string code = CopyEngineString(cx, handler.toString());
    JS::CompileOptions options(cx);
    options.setFileAndLine("setTimeout", 1);
    JS::SourceText<char16_t> source;
    ok = source.init(cx, code.data(), code.size(),
                     JS::SourceOwnership::Borrowed) &&
         JS::Evaluate(cx, options, source, &ignored);
  } else {
    uint32_t length = 0;
    JS::RootedValueVector arguments(cx);
    ok = JS::GetArrayLength(cx, extra, &length);
    for (uint32_t i = 0; ok && i < length; ++i) {
      JS::RootedValue argument(cx);
      ok = JS_GetElement(cx, extra, i, &argument) && arguments.append(argument);
    }
    JS::RootedValue this_value(cx, JS::ObjectValue(*global));
    ok = ok && JS::Call(cx, this_value, handler, arguments, &ignored);
  }
  current_nesting_ = outer_nesting;
  if (!ok) ReportException(global);
  return true;
}

JS::Stencil* Impl::CompileBundle(JSContext* cx, const EmbeddedScript& bundle,
                                 RefPtr<JS::Stencil>* cache) {
  if (*cache) return *cache;
  JS::CompileOptions options(cx);
  options.setFileAndLine(bundle.name, 1);
  JS::SourceText<mozilla::Utf8Unit> source;
  if (!source.init(cx, bundle.text, bundle.size,
                   JS::SourceOwnership::Borrowed)) {
    return nullptr;
  }
  *cache = JS::CompileGlobalScriptToStencil(cx, options, source);
  return *cache;
}

JS::Stencil* Impl::DomStencil(JSContext* cx) {
  return CompileBundle(cx, DomBundle(), &dom_stencil_);
}

JSScript* Impl::InstantiateBundle(JSContext* cx, JS::Stencil* stencil,
                                  const char* name) {
  if (!stencil) return nullptr;
  JS::CompileOptions options(cx);
  options.setFileAndLine(name, 1);
  JS::InstantiateOptions instantiate(options);
  return JS::InstantiateGlobalStencil(cx, instantiate, stencil);
}

bool Impl::ExecuteBundle(JSContext* cx, JS::HandleScript script,
                         const char* result_name,
                         JS::MutableHandleValue result) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  JS::RootedValue ignored(cx);
  JS::ObjectOpResult deleted;
  return script && global && JS_ExecuteScript(cx, script, &ignored) &&
         JS_GetProperty(cx, global, result_name, result) &&
         JS_DeleteProperty(cx, global, result_name, deleted);
}

bool Impl::RunOnDemandBundle(JSContext* cx, const std::string& name,
                             const char* result_name,
                             JS::MutableHandleValue result) {
  const EmbeddedScript bundle = OnDemandBundle(name.c_str());
  if (!bundle.text) return false;
  RefPtr<JS::Stencil>* cache = &on_demand_stencils_[name];
  FinishEncoding(cx, cache);
  JS::RootedScript script(
      cx, InstantiateBundle(cx, CompileBundle(cx, bundle, cache), bundle.name));
  if (script) StartEncoding(cx, cache, bundle.name, script);
  return ExecuteBundle(cx, script, result_name, result);
}

namespace {

// Encoded stencils are decoded in the process that encoded them, so the
// build they come from is always this one.
bool ThisBuildId(JS::BuildIdCharVector* id) {
  static constexpr char kId[] = "pellucid-standin-page";
  return id->append(kId, sizeof kId - 1);
}

}  // namespace

void Impl::StartEncoding(JSContext* cx, RefPtr<JS::Stencil>* cache,
                         const char* name, JS::HandleScript script) {
  if (!*cache || !recorded_.insert(cache).second) return;
  JS::SetProcessBuildIdOp(ThisBuildId);
  if (!JS::StartIncrementalEncoding(cx, RefPtr<JS::Stencil>(*cache))) {
    JS_ClearPendingException(cx);
    return;
  }
  recordings_[cache] = {
      name, std::make_unique<JS::PersistentRooted<JSScript*>>(cx, script)};
}

void Impl::FinishEncoding(JSContext* cx, RefPtr<JS::Stencil>* cache) {
  auto it = recordings_.find(cache);
  if (it == recordings_.end()) return;
  const char* name = it->second.name;
  JS::RootedScript script(cx, it->second.script->get());
  recordings_.erase(it);
  JSAutoRealm realm(cx, script);
  // Whatever the caller's own outcome, which stays pending.
  JS::AutoSaveExceptionState saved(cx);
  JS::TranscodeBuffer buffer;
  JS::CompileOptions options(cx);
  options.setFileAndLine(name, 1);
  JS::DecodeOptions decode(options);
  JS::Stencil* recorded = nullptr;
  if (JS::FinishIncrementalEncoding(cx, script, buffer) &&
      JS::DecodeStencil(cx, decode,
                        JS::TranscodeRange(buffer.begin(), buffer.length()),
                        &recorded) == JS::TranscodeResult::Ok &&
      recorded) {
    *cache = already_AddRefed<JS::Stencil>(recorded);
  }
  JS_ClearPendingException(cx);
}

bool Impl::EnsureDom(JSContext* cx, JS::HandleObject global,
                     const std::u16string& html, const std::string& url) {
  RealmState* state = StateOfObject(global);
  if (!state) return ThrowError(cx, "this context has no page environment");
  if (state->api) return true;
  JSAutoRealm realm(cx, global);
  state->dom_loading = true;
  // The lazy globals give way to the DOM's own: those not made yet never
  // will be, those made go.
  DropLazyGlobals(global);
  for (const char* name : kLazyDomGlobals) {
    JS::ObjectOpResult result;
    if (!JS_DeleteProperty(cx, global, name, result)) {
      JS_ClearPendingException(cx);
    }
  }
  bool ok = false;
  JS::RootedValue init(cx);
  JS::RootedValue api(cx);
  JS::RootedObject host(cx, JS_NewPlainObject(cx));
  JS::RootedString html_string(
      cx, JS_NewUCStringCopyN(cx, html.data(), html.size()));
  JS::RootedString url_string(cx,
                              JS_NewStringCopyN(cx, url.data(), url.size()));
  JS::RootedValueArray<3> args(cx);
  // What the realms before recorded ends here, so that a realm that
  // recorded a bundle is not kept for it past the next document.
  while (!recordings_.empty()) FinishEncoding(cx, recordings_.begin()->first);
  JS::RootedScript script(
      cx, InstantiateBundle(cx, DomStencil(cx), DomBundle().name));
  if (script) StartEncoding(cx, &dom_stencil_, DomBundle().name, script);
  if (host && html_string && url_string &&
      JS_DefineFunctions(cx, host, kHostFunctions) &&
      ExecuteBundle(cx, script, "__pellucidPageInit", &init)) {
    args[0].setObject(*host);
    args[1].setString(html_string);
    args[2].setString(url_string);
    ok = JS::Call(cx, JS::UndefinedHandleValue, init, args, &api) &&
         api.isObject();
  }
  FinishEncoding(cx, &dom_stencil_);
  state->dom_loading = false;
  if (!ok) {
    if (!JS_IsExceptionPending(cx)) {
      JS_ReportErrorUTF8(cx, "the page's document could not be made");
    }
    return false;
  }
  state->api =
      std::make_unique<JS::PersistentRooted<JSObject*>>(cx, &api.toObject());
  return true;
}

bool Impl::CallApi(JSContext* cx, JSObject* global_object, const char* name,
                   const JS::HandleValueArray& args,
                   JS::MutableHandleValue result) {
  JS::RootedObject global(cx, global_object);
  RealmState* state = StateOfObject(global);
  if (!state || !state->api) return false;
  JSAutoRealm realm(cx, global);
  JS::RootedObject api(cx, state->api->get());
  if (!JS_CallFunctionName(cx, api, name, args, result)) {
    ReportException(global);
    return false;
  }
  return true;
}

bool Impl::PageHandlesException(JSContext* cx, JSObject* global_object) {
  RealmState* state = StateOfObject(global_object);
  // An exception of an error listener is reported without another event.
  if (!state || !state->api || state->dom_loading || reporting_exception_ ||
      !JS_IsExceptionPending(cx)) {
    return false;
  }
  JS::ExceptionStack exception(cx);
  if (!JS::StealPendingExceptionStack(cx, &exception)) return false;
  JS::RootedObject global(cx, global_object);
  bool cancelled = false;
  {
    JSAutoRealm realm(cx, global);
    // Where it was thrown, for a value that isn't an Error (an Error says
    // where it was made). The DOM's own frames say nothing to the page.
    JS::RootedValueArray<4> args(cx);
    args[0].set(exception.exception());
    if (!JS_WrapValue(cx, args[0])) {
      JS_ClearPendingException(cx);
      args[0].setUndefined();
    }
    args[1].setString(JS_GetEmptyString(cx));
    args[2].setInt32(0);
    args[3].setInt32(0);
    JS::RootedObject frame(cx, exception.stack());
    JS::RootedString source(cx);
    uint32_t line = 0;
    uint32_t column = 0;
    if (frame && JS_WrapObject(cx, &frame) &&
        JS::GetSavedFrameSource(cx, nullptr, frame, &source) ==
            JS::SavedFrameResult::Ok &&
        JS::GetSavedFrameLine(cx, nullptr, frame, &line) ==
            JS::SavedFrameResult::Ok &&
        JS::GetSavedFrameColumn(cx, nullptr, frame, &column) ==
            JS::SavedFrameResult::Ok &&
        source) {
      args[1].setString(source);
      args[2].setNumber(line);
      args[3].setNumber(column);
    }
    JS::RootedObject api(cx, state->api->get());
    JS::RootedValue result(cx);
    reporting_exception_ = true;
    if (JS_CallFunctionName(cx, api, "reportException", args, &result)) {
      cancelled = result.isTrue();
    } else {
      JS_ClearPendingException(cx);
    }
    reporting_exception_ = false;
  }
  if (!cancelled) JS::SetPendingExceptionStack(cx, exception);
  return cancelled;
}

bool Impl::PageTakesRejection(JSContext* cx, JS::HandleObject promise,
                              bool handled) {
  JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
  RealmState* state = global ? StateOfObject(global) : nullptr;
  if (!state || !state->api || state->dom_loading) return false;
  JS::RootedObject api(cx, state->api->get());
  JS::RootedValueArray<3> args(cx);
  args[0].setObject(*promise);
  args[1].set(JS::GetPromiseResult(promise));
  args[2].setBoolean(handled);
  JS::RootedValue ignored(cx);
  if (!JS_CallFunctionName(cx, api, "reportRejection", args, &ignored)) {
    JS_ClearPendingException(cx);
    return false;
  }
  return true;
}

void Impl::NotifyFocus(JSContext* cx, JS::HandleObject global,
                       JS::HandleValue element) {
  CefRefPtr<CefFrame> frame = FrameOf(global);
  RealmState* state = StateOfObject(global);
  if (!frame || !state || !state->api) return;
  CefRefPtr<DomNode> node;
  if (element.isObject())
    node = new DomNode(cx, &element.toObject(), state->api->get());
  host_->FocusedNodeChanged(frame, node);
  if (node) node->EndScope();
}

namespace {

// What the script engine calls while it sets up a new global, in the
// global's realm, while this thread has a PageEnvironment.
bool HandOffRejection(JSContext* cx, JSObject* promise_object, bool handled) {
  Impl* env = Impl::Current();
  JS::RootedObject promise(cx, promise_object);
  return env && env->PageTakesRejection(cx, promise, handled);
}

bool SetUpPageGlobals(JSContext* cx, JSObject* global_object) {
  Impl* env = Impl::Current();
  if (!env) return true;
  JS::RootedObject global(cx, global_object);
  return env->SetUpGlobal(cx, global);
}

// kLazyDomGlobals[index] as an accessor of the global, not enumerable, whose
// getter and setter make the DOM and then do what script asked.
bool DefineLazyDomGlobal(JSContext* cx, JSObject* global_object, size_t index,
                         unsigned resolving) {
  JS::RootedObject global(cx, global_object);
  const char* name = kLazyDomGlobals[index];
  JS::RootedString name_string(cx, JS_AtomizeAndPinString(cx, name));
  if (!name_string) return false;
  JSFunction* get = js::NewFunctionWithReserved(cx, LazyDomGet, 0, 0, name);
  JSFunction* set =
      get ? js::NewFunctionWithReserved(cx, LazyDomSet, 1, 0, name) : nullptr;
  if (!set) return false;
  JS::RootedObject getter(cx, JS_GetFunctionObject(get));
  JS::RootedObject setter(cx, JS_GetFunctionObject(set));
  js::SetFunctionNativeReserved(getter, kLazyNameSlot,
                                JS::StringValue(name_string));
  js::SetFunctionNativeReserved(setter, kLazyNameSlot,
                                JS::StringValue(name_string));
  return JS_DefineProperty(cx, global, name, getter, setter, resolving);
}

constexpr LazyGlobals kLazyDom = {kLazyDomGlobals, std::size(kLazyDomGlobals),
                                  DefineLazyDomGlobal};

}  // namespace

// ---------------------------------------------------------------------------
// PageEnvironment.

PageEnvironment::PageEnvironment(PageHost* host)
    : impl_(std::make_unique<Impl>(host)) {
  if (g_environment) {
    std::fprintf(stderr,
                 "cef stand-in: only one page environment per thread is "
                 "possible\n");
    std::abort();
  }
  g_environment = impl_.get();
  SetGlobalSetUpForThread(SetUpPageGlobals);
  SetLazyGlobalsForThread(&kLazyDom);
  SetRejectionHandOffForThread(HandOffRejection);
}

PageEnvironment::~PageEnvironment() {
  SetRejectionHandOffForThread(nullptr);
  SetLazyGlobalsForThread(nullptr);
  SetGlobalSetUpForThread(nullptr);
  g_environment = nullptr;
  impl_.reset();
}

bool PageEnvironment::has_timers() const { return impl_->has_timers(); }
bool PageEnvironment::TakeSrcdoc(int64_t frame_id, std::u16string* html) {
  return impl_->TakeSrcdoc(frame_id, html);
}
bool PageEnvironment::RunNextTimer() { return impl_->RunNextTimer(); }
double PageEnvironment::now_ms() const { return impl_->now_ms(); }

void PageEnvironment::ForgetContext(CefRefPtr<CefV8Context> context) {
  JSObject* global = GlobalOfContext(context);
  if (global) impl_->Forget(JS::GetObjectRealmOrNull(global));
}

bool PageEnvironment::LoadDocument(CefRefPtr<CefV8Context> context,
                                   const std::u16string& html,
                                   const std::string& url) {
  JSContext* cx = EngineJSContext();
  JS::RootedObject global(cx, GlobalOfContext(context));
  if (!global) return false;
  {
    JSAutoRealm realm(cx, global);
    if (!impl_->EnsureDom(cx, global, html, url)) {
      ReportException(global);
      return false;
    }
  }
  JS::RootedValue ignored(cx);
  impl_->CallApi(cx, global, "load", JS::HandleValueArray::empty(), &ignored);
  return true;
}

void PageEnvironment::FireLoad(CefRefPtr<CefV8Context> context) {
  JSContext* cx = EngineJSContext();
  JSObject* global = GlobalOfContext(context);
  if (!global) return;
  JS::RootedValue ignored(cx);
  impl_->CallApi(cx, global, "fireLoad", JS::HandleValueArray::empty(),
                 &ignored);
}

void PageEnvironment::FireFrameElementLoad(CefRefPtr<CefV8Context> parent,
                                           int64_t frame_id) {
  JSContext* cx = EngineJSContext();
  JSObject* global = GlobalOfContext(parent);
  if (!global) return;
  JS::RootedValueArray<1> args(cx);
  args[0].setNumber(static_cast<double>(frame_id));
  JS::RootedValue ignored(cx);
  impl_->CallApi(cx, global, "frameLoaded", args, &ignored);
}

void PageEnvironment::ClearFocus(CefRefPtr<CefV8Context> context) {
  JSContext* cx = EngineJSContext();
  JSObject* global = GlobalOfContext(context);
  if (!global) return;
  JS::RootedValue ignored(cx);
  impl_->CallApi(cx, global, "clearFocus", JS::HandleValueArray::empty(),
                 &ignored);
}

std::string PageEnvironment::FocusSelector(CefRefPtr<CefV8Context> context,
                                           const std::u16string& selector) {
  return DocumentStep(context, "focusSelector", "", selector, {});
}

std::string PageEnvironment::UserAction(
    CefRefPtr<CefV8Context> context, const std::string& action,
    const std::u16string& selector,
    const std::vector<std::u16string>& arguments) {
  return DocumentStep(context, "userAction", action, selector, arguments);
}

// Calls the document's `method` for a scenario step on the element that
// `selector` names: method(selector) when `action` is empty, else
// method(action, selector, arguments). The document is made (and counts as
// loaded) if the page never touched it. Returns the method's answer: what
// prevented the step, or the empty string.
std::string PageEnvironment::DocumentStep(
    CefRefPtr<CefV8Context> context, const char* method,
    const std::string& action, const std::u16string& selector,
    const std::vector<std::u16string>& arguments) {
  JSContext* cx = EngineJSContext();
  JS::RootedObject global(cx, GlobalOfContext(context));
  if (!global) return "the frame has no script context";
  CefRefPtr<CefFrame> frame = context->GetFrame();
  const std::string url = frame ? frame->GetURL().ToString() : "about:blank";
  JS::RootedValue result(cx);
  {
    JSAutoRealm realm(cx, global);
    if (!impl_->EnsureDom(cx, global, u"", url)) {
      ReportException(global);
      return "the frame's document could not be made";
    }
    Impl::RealmState* state = impl_->StateOfObject(global);
    JS::RootedObject api(cx, state->api->get());
    JS::RootedValue ignored(cx);
    if (!JS_CallFunctionName(cx, api, "markLoaded",
                             JS::HandleValueArray::empty(), &ignored)) {
      JS_ClearPendingException(cx);
    }
    auto text = [cx](const std::u16string& s, JS::MutableHandleValue out) {
      JSString* string = JS_NewUCStringCopyN(cx, s.data(), s.size());
      if (!string) return false;
      out.setString(string);
      return true;
    };
    JS::RootedValueVector args(cx);
    JS::RootedValue value(cx);
    if (!action.empty()) {
      JSString* name = JS_NewStringCopyN(cx, action.data(), action.size());
      JS::RootedObject list(cx, JS::NewArrayObject(cx, arguments.size()));
      if (!name || !list || !args.append(JS::StringValue(name))) {
        JS_ClearPendingException(cx);
        return "out of memory";
      }
      for (size_t i = 0; i < arguments.size(); ++i) {
        if (!text(arguments[i], &value) ||
            !JS_SetElement(cx, list, static_cast<uint32_t>(i), value)) {
          JS_ClearPendingException(cx);
          return "out of memory";
        }
      }
      if (!text(selector, &value) || !args.append(value) ||
          !args.append(JS::ObjectValue(*list))) {
        JS_ClearPendingException(cx);
        return "out of memory";
      }
    } else if (!text(selector, &value) || !args.append(value)) {
      JS_ClearPendingException(cx);
      return "out of memory";
    }
    if (!impl_->CallApi(cx, global, method, args, &result)) {
      return action.empty()
                 ? "focusing the element threw (the error is in the output)"
                 : action + " threw (the error is in the output)";
    }
  }
  return Utf8(ToText(cx, result));
}

}  // namespace cef_standin
