// The page environment of the simulated renderer: what a browser gives every
// script context besides the standard classes, and the documents of frames.
//
// - Timers on the renderer's event loop: setTimeout, setInterval, their
//   clear functions and queueMicrotask, in every context. The clock is
//   virtual: it stands still while the renderer works and jumps to the next
//   timer when the renderer's driver says so (RunNextTimer), so runs are
//   fast and the same every time. Date.now(), new Date() and
//   performance.now() read it; each read moves it on by a microsecond, so
//   that a page that waits for the clock in a loop gets there.
// - A DOM (domino, bundled at build time, see dom/), instantiated in a
//   context only when its page first touches `document` or another DOM
//   global, or when the frame loads an HTML page; a context that never
//   does costs nothing more. The bundle is compiled once per renderer and
//   instantiated in each context that needs it.
// - Focus from the page: focus(), blur() and removing the focused element
//   reach the renderer (PageHost) with a CefDOMNode over the element.
//
// One PageEnvironment per renderer thread, owned by the renderer process and
// destroyed before its script engine. Renderer thread only.
#ifndef CEF_STANDIN_RUNTIME_PAGE_PAGE_ENVIRONMENT_H_
#define CEF_STANDIN_RUNTIME_PAGE_PAGE_ENVIRONMENT_H_

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"

struct JSContext;
class JSObject;

namespace cef_standin {

// What a page's fetch() or XMLHttpRequest receives.
struct PageResponse {
  int status = 200;
  std::string content_type;
  // The response's headers, when the host gave them (content-type among
  // them); otherwise the page sees content_type alone.
  std::vector<std::pair<std::string, std::string>> headers;
  std::u16string body;
};

// Whether a page at `page_url` may read `url` by itself: both are file:
// URLs and `url` names an existing regular file in the page's folder or a
// folder under it, symbolic links resolved. Everything else a page asks for
// goes to PageHost::AnswerRequest.
bool IsFileOfPageFolder(const std::string& page_url, const std::string& url);

// What the page environment needs of the renderer process. Every call comes
// from page script running in a context of `frame`, on the renderer thread.
class PageHost {
 public:
  // The page set location.href (or the like): `frame` navigates to the
  // absolute `url` once the running script is done.
  virtual void NavigateLater(CefRefPtr<CefFrame> frame,
                             const std::string& url) = 0;
  // An <iframe> of `parent`'s document: a new child frame whose document
  // loads once the running script is done. Returns its identifier, 0 when
  // no frame could be made.
  virtual int64_t CreateChildFrame(CefRefPtr<CefFrame> parent,
                                   const std::string& url,
                                   const std::string& name) = 0;
  // The <iframe> of the child frame `frame_id` left its document.
  virtual void RemoveChildFrame(int64_t frame_id) = 0;
  // An element of `frame`'s document is about to take the focus: the focused
  // element of any other frame of the browser loses it first.
  virtual void WillFocus(CefRefPtr<CefFrame> frame) = 0;
  // The focused element of `frame`'s document changed to `node`; null when
  // the focus left every element. The node is valid during the call only.
  virtual void FocusedNodeChanged(CefRefPtr<CefFrame> frame,
                                  CefRefPtr<CefDOMNode> node) = 0;
  // A fetch() or XMLHttpRequest of a page in `frame` for `url` (with the
  // request's `body`, empty when it has none), which is not
  // a file of the page's folder (IsFileOfPageFolder): true with `response`
  // filled when the host answers it; false makes it fail as a network
  // error does in Chromium. Nothing answers by default.
  virtual bool AnswerRequest(CefRefPtr<CefFrame> frame,
                             const std::string& method, const std::string& url,
                             const std::u16string& body,
                             PageResponse* response) {
    return false;
  }

 protected:
  ~PageHost() = default;
};

// Reads the resource at `url` for a page: "about:blank" is empty, a data:
// URL holds its text (percent-encoded or base64, UTF-8), and a file: URL
// names a regular file of at most kMaxPageResourceBytes of UTF-8 text.
// False with `error` saying why otherwise (no other scheme can be loaded:
// the stand-in renderer has no network).
inline constexpr size_t kMaxPageResourceBytes = size_t{4} << 20;
bool ReadPageResource(const std::string& url, std::u16string* text,
                      std::string* error);

class PageEnvironment {
 public:
  // `host` must outlive this object. Dies when this thread has a
  // PageEnvironment already.
  explicit PageEnvironment(PageHost* host);
  ~PageEnvironment();
  PageEnvironment(const PageEnvironment&) = delete;
  PageEnvironment& operator=(const PageEnvironment&) = delete;

  // Timers. Whether any is set (in any live context).
  bool has_timers() const;
  // Moves the clock on to the earliest timer, when it is not due yet, and
  // runs that one timer (an interval is set again first). False when no
  // timer was set. The caller runs the tasks and promise jobs it queued.
  bool RunNextTimer();
  // The virtual time, in milliseconds since the renderer started.
  double now_ms() const;

  // The document of the child frame `frame_id` when its iframe had a
  // srcdoc attribute (its URL is about:srcdoc): true once, with `html`.
  bool TakeSrcdoc(int64_t frame_id, std::u16string* html);

  // The context is about to be released: its timers and document go.
  void ForgetContext(CefRefPtr<CefV8Context> context);

  // Documents. Each takes a valid context of a frame.
  // Parses `html` as the context's document at `url`, then runs its scripts
  // and starts its frames in document order, and fires DOMContentLoaded.
  // Errors of the page's scripts are reported as uncaught exceptions; false
  // when the document itself could not be made.
  bool LoadDocument(CefRefPtr<CefV8Context> context, const std::u16string& html,
                    const std::string& url);
  // The document and its child frames have loaded: the load event.
  void FireLoad(CefRefPtr<CefV8Context> context);
  // The document of the child frame `frame_id` has loaded: the load event
  // at its <iframe> in the parent's document (`parent`).
  void FireFrameElementLoad(CefRefPtr<CefV8Context> parent, int64_t frame_id);
  // The focus moved to another frame: the context's focused element, if it
  // has one, loses it.
  void ClearFocus(CefRefPtr<CefV8Context> context);
  // Focuses the first element that the CSS selector matches, as its
  // focus() does. Returns what prevented it, or the empty string.
  std::string FocusSelector(CefRefPtr<CefV8Context> context,
                            const std::u16string& selector);
  // A user's action on the first element that the CSS selector matches:
  // `action` is "click", "fill", "type", "press", "check", "uncheck" or
  // "select", with its arguments (the value, text, key or option values).
  // Its events are trusted and in Chromium's order (dom/user_actions.js).
  // Returns what prevented it (no element, hidden, disabled...), or the
  // empty string.
  std::string UserAction(CefRefPtr<CefV8Context> context,
                         const std::string& action,
                         const std::u16string& selector,
                         const std::vector<std::u16string>& arguments);
  class Impl;

 private:
  std::string DocumentStep(CefRefPtr<CefV8Context> context, const char* method,
                           const std::string& action,
                           const std::u16string& selector,
                           const std::vector<std::u16string>& arguments);

  std::unique_ptr<Impl> impl_;
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_PAGE_PAGE_ENVIRONMENT_H_
