// The simulated renderer process: what CEF's renderer would do around the
// application's render-process handler. It owns the script engine, the
// browsers, frames and DOM nodes, delivers CEF's renderer events to the
// handler, and hands every process message sent through a frame to the
// browser process sink.
//
// Drivers: the in-process test harness (tests call these operations
// directly) and the channel client (which decodes the browser process's
// requests into them). Everything runs on the thread that created the
// object, which plays CEF's renderer thread (TID_RENDERER: CefCurrentlyOn
// and CefPostTask answer for it). The script engine allows one
// RendererProcess per thread at a time.
#ifndef CEF_STANDIN_RUNTIME_RENDERER_RENDERER_PROCESS_H_
#define CEF_STANDIN_RUNTIME_RENDERER_RENDERER_PROCESS_H_

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_command_line.h"
#include "include/cef_process_message.h"
#include "runtime/core/scheme_registrar.h"  // RegisteredScheme
#include "runtime/page/page_environment.h"  // PageResponse
#include "runtime/renderer/element_description.h"

namespace cef_standin {

// Receives what leaves the renderer process. Called on the renderer thread.
class BrowserProcessSink {
 public:
  virtual ~BrowserProcessSink() = default;

  // `message` was sent to `target` through the frame `frame_id` of browser
  // `browser_id`. The message is read-only from here on.
  virtual void OnProcessMessageSent(int browser_id,
                                    int64_t frame_id,
                                    CefProcessId target,
                                    CefRefPtr<CefProcessMessage> message) = 0;
  // A line of console output from a frame's script (console.log and kin).
  virtual void OnConsoleMessage(int browser_id,
                                int64_t frame_id,
                                const std::u16string& text) = 0;
  // An exception that no script caught: during RunScript, in a promise job
  // or in a callback.
  virtual void OnUncaughtException(int browser_id,
                                   int64_t frame_id,
                                   const std::u16string& message) = 0;
  // The renderer made a frame of its own: an <iframe> of a page's document
  // (`parent_frame_id`), with the identifier it chose (kFirstPageFrameId
  // on). `name` is the iframe's name attribute.
  virtual void OnFrameCreated(int browser_id, int64_t frame_id,
                              int64_t parent_frame_id, const std::string& name,
                              const std::string& url) {}
  // A page's fetch() or XMLHttpRequest that only the browser process can
  // answer (PageHost::AnswerRequest). Called on the renderer thread, which
  // waits for the answer: true with `response` filled when there is one,
  // false for a network error. Nothing answers by default.
  virtual bool OnResourceRequest(int browser_id, int64_t frame_id,
                                 const std::string& method,
                                 const std::string& url,
                                 const std::u16string& body,
                                 PageResponse* response) {
    return false;
  }
};

// The identifiers of the frames that the renderer makes for the iframes of
// pages start here, above every identifier a browser process chooses.
inline constexpr int64_t kFirstPageFrameId = int64_t{1} << 32;

// The outcome of running a script in a frame.
struct ScriptResult {
  bool ok = false;
  std::u16string value;      // The result as a string when ok.
  std::u16string exception;  // The exception's message when not ok.
};

// The focused node reported with a focus change.
enum class FocusedNode {
  kNone,         // focus left every node: CEF passes no node
  kEditable,     // e.g. a text input
  kNonEditable,  // e.g. a button
};

class RendererProcess {
 public:
  // `app` is the application object; `sink` must outlive this object.
  // `command_line` is the renderer's, as the browser process started it
  // (null: the process's own); Start() reads CEF's switches from it.
  RendererProcess(CefRefPtr<CefApp> app, BrowserProcessSink* sink,
                  CefRefPtr<CefCommandLine> command_line = nullptr);
  ~RendererProcess();
  RendererProcess(const RendererProcess&) = delete;
  RendererProcess& operator=(const RendererProcess&) = delete;

  // Sub-process start-up as CEF runs it in a renderer: with
  // "uncaught-exception-stack-size" > 0 on the command line, exceptions
  // that no script catches reach the handler's OnUncaughtException from
  // then on, with that many frames of their stack at most. Then
  // OnRegisterCustomSchemes
  // with a recording registrar, GetRenderProcessHandler, then
  // OnWebKitInitialized on the handler (when there is one).
  void Start();
  const std::vector<RegisteredScheme>& registered_schemes() const;
  bool has_render_process_handler() const;

  // Ids are chosen by the caller (the browser process). Operations on an
  // unknown id return false and change nothing.
  bool CreateBrowser(int browser_id);   // OnBrowserCreated
  bool DestroyBrowser(int browser_id);  // releases its contexts, detaches its
                                        // frames, OnBrowserDestroyed
  // `frame_id` is positive (CEF's negative identifier means a frame that does
  // not exist yet); `parent_frame_id` 0 makes the browser's main frame.
  bool CreateFrame(int browser_id,
                   int64_t frame_id,
                   int64_t parent_frame_id,
                   const std::string& name,
                   const std::string& url);
  // A new global and OnContextCreated. A frame that still has a context
  // has it released first, as a navigation does.
  bool CreateContext(int64_t frame_id);
  bool ReleaseContext(int64_t frame_id);  // OnContextReleased, then invalid
  bool DetachFrame(int64_t frame_id);     // releases its context; the frame
                                          // becomes invalid and drops sends
  // Runs `code` in the frame's context and then every promise job it queued.
  // A document whose script ran out of memory ends (see RunPendingJobs).
  ScriptResult RunScript(int64_t frame_id,
                         const std::u16string& code,
                         const std::string& script_url);
  // OnFocusedNodeChanged. With no frame id, CEF passes no frame. The node
  // is valid during the callback only.
  bool ChangeFocus(int browser_id,
                   std::optional<int64_t> frame_id,
                   FocusedNode node);
  // The same with an element that the driver describes (see
  // element_description.h).
  bool ChangeFocus(int browser_id, std::optional<int64_t> frame_id,
                   const ElementDescription& element);
  // Whether browser `browser_id` exists and, when `frame_id` is given, has
  // that frame: whether DeliverProcessMessage can deliver to them.
  bool HasBrowserFrame(int browser_id, std::optional<int64_t> frame_id) const;
  // OnProcessMessageReceived through the frame, which CEF always passes;
  // returns the handler's answer and runs the promise jobs it queued. False,
  // reaching no handler, when the browser or the frame does not exist.
  bool DeliverProcessMessage(int browser_id, int64_t frame_id,
                             CefProcessId source_process,
                             CefRefPtr<CefProcessMessage> message);
  // Pages (runtime/page). Loads `url` into the frame as a navigation does:
  // its child frames and its context go, a new context is created
  // (OnContextCreated), and the resource at `url` (a file: URL or
  // about:blank, see ReadPageResource) becomes its document, whose scripts
  // run and whose iframes become child frames, loaded after it. A resource
  // that can't be read is reported as an uncaught exception and leaves an
  // empty document.
  bool Navigate(int64_t frame_id, const std::string& url);
  // Focuses the first element of the frame's document that the CSS
  // selector matches, as its focus() does: OnFocusedNodeChanged with a
  // CefDOMNode over it. False with `error` saying why it could not.
  bool FocusElement(int browser_id, int64_t frame_id,
                    const std::u16string& selector, std::string* error);
  // A user's action on the first element of the frame's document that the
  // CSS selector matches (PageEnvironment::UserAction): its events, their
  // default actions, and the focus it moves, which reaches
  // OnFocusedNodeChanged. False with `error` saying why it could not.
  bool UserAction(int browser_id, int64_t frame_id, const std::string& action,
                  const std::u16string& selector,
                  const std::vector<std::u16string>& arguments,
                  std::string* error);
  // Timers run on a virtual clock: the renderer's driver moves it on to the
  // next timer, which runs, followed by the tasks and promise jobs it
  // queued. False when no timer was set.
  bool AdvanceClock();
  bool has_timers() const;

  // Runs the posted tasks (CefPostTask to TID_RENDERER) in order, each
  // followed by the promise jobs it queued, until none is left: the
  // renderer is then idle. Returns whether anything ran. Every operation
  // above ends with it. A document whose script ran out of memory (see
  // runtime/script/script_memory.h) is ended then: its context is released,
  // as ReleaseContext does.
  bool RunPendingJobs();

  // The bytes of the script engine's garbage-collected heap in use.
  size_t script_heap_bytes() const;
  // The frame `frame_id` (null when there is none), for test support that
  // works on its document (standin/cef/test_api).
  CefRefPtr<CefFrame> FrameForTesting(int64_t frame_id) const;

 private:
  class Impl;
  std::unique_ptr<Impl> impl_;
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_RENDERER_RENDERER_PROCESS_H_
