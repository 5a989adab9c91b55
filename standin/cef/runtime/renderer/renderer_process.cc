#include "runtime/renderer/renderer_process.h"

#include <malloc.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "common/terminal_text.h"
#include "include/cef_browser.h"
#include "include/cef_dom.h"
#include "include/cef_frame.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_v8.h"
#include "runtime/core/process_message_impl.h"
#include "runtime/core/startup.h"
#include "runtime/core/task_queue.h"
#include "runtime/core/unimplemented_objects.h"
#include "runtime/page/page_environment.h"
#include "runtime/renderer/element_node.h"
#include "runtime/script/script_engine.h"

namespace cef_standin {
namespace {

// CEF's: the frames of stack that OnUncaughtException gets; without it (or
// with 0) the handler never hears of uncaught exceptions.
constexpr char kUncaughtExceptionStackSizeSwitch[] =
    "uncaught-exception-stack-size";

// Page text and frame names can be in `text`: escaped for a terminal.
void Warn(const std::string& text) {
  std::fprintf(stderr, "cef stand-in: %s\n",
               standin::TerminalSafeBytes(text).c_str());
}

// A task of the renderer's event loop.
class ClosureTask : public CefTask {
 public:
  explicit ClosureTask(std::function<void()> run) : run_(std::move(run)) {}
  void Execute() override { run_(); }

 private:
  std::function<void()> run_;
  IMPLEMENT_REFCOUNTING(ClosureTask);
};

}  // namespace

class BrowserImpl;
class FrameImpl;

// What a frame needs of its process.
class FrameHost {
 public:
  virtual void Send(FrameImpl* frame, CefProcessId target,
                    CefRefPtr<CefProcessMessage> message) = 0;
  virtual void ExecuteJavaScript(FrameImpl* frame, const CefString& code,
                                 const CefString& script_url) = 0;

 protected:
  ~FrameHost() = default;
};

// A frame. Attached from its creation until it is detached (directly, with
// its parent, with its browser or with the process); a detached frame is
// invalid, has no context and drops what is sent through it. What a page
// would need a document for (editing, source, loading, DOM visits, URL
// requests) fails loudly (UnimplementedFrame).
class FrameImpl : public UnimplementedFrame {
 public:
  FrameImpl(FrameHost* process, BrowserImpl* browser, int64_t id,
            CefRefPtr<FrameImpl> parent, std::string name, std::string url,
            uint64_t sequence)
      : process_(process),
        browser_(browser),
        id_(id),
        parent_(parent),
        name_(std::move(name)),
        url_(std::move(url)),
        sequence_(sequence) {}

  // CefFrame:
  bool IsValid() override { return process_ != nullptr; }
  bool IsMain() override { return !parent_; }
  bool IsFocused() override;
  CefString GetName() override { return name_; }
  int64 GetIdentifier() override { return id_; }
  CefRefPtr<CefFrame> GetParent() override { return parent_; }
  CefString GetURL() override { return url_; }
  CefRefPtr<CefBrowser> GetBrowser() override;
  CefRefPtr<CefV8Context> GetV8Context() override { return context_; }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override;
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override;

  FrameImpl* parent() const { return parent_.get(); }
  void set_url(const std::string& url) { url_ = url; }
  // Frames are numbered in the order they were created.
  uint64_t sequence() const { return sequence_; }
  BrowserImpl* browser() const { return browser_; }
  CefRefPtr<CefV8Context> context() const { return context_; }
  void set_context(CefRefPtr<CefV8Context> context) { context_ = context; }
  void Detach() {
    process_ = nullptr;
    browser_ = nullptr;
    context_ = nullptr;
  }
  std::string Describe() const {
    return "frame " + std::to_string(id_) + " (\"" + name_ + "\")";
  }

 private:
  FrameHost* process_;
  BrowserImpl* browser_;
  const int64_t id_;
  const CefRefPtr<FrameImpl> parent_;
  const std::string name_;
  std::string url_;  // changes when the frame navigates
  const uint64_t sequence_;
  CefRefPtr<CefV8Context> context_;

  IMPLEMENT_REFCOUNTING(FrameImpl);
};

// A browser with its attached frames. Navigation and loading are the
// browser process's: they fail loudly (UnimplementedBrowser).
class BrowserImpl : public UnimplementedBrowser {
 public:
  explicit BrowserImpl(int id) : id_(id) {}

  // CefBrowser:
  bool IsValid() override { return valid_; }
  int GetIdentifier() override { return id_; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return main_frame_ && main_frame_->context(); }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame_; }
  CefRefPtr<CefFrame> GetFocusedFrame() override {
    return focused_frame_ ? focused_frame_ : main_frame_;
  }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override {
    auto it = frames_.find(identifier);
    return it == frames_.end() ? nullptr : it->second;
  }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    for (const auto& entry : frames_) {
      if (entry.second->GetName() == name) return entry.second;
    }
    return nullptr;
  }
  size_t GetFrameCount() override { return frames_.size(); }
  // Each fills its vector with the frames that exist, and nothing else.
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {
    identifiers.clear();
    for (const auto& entry : frames_) identifiers.push_back(entry.first);
  }
  void GetFrameNames(std::vector<CefString>& names) override {
    names.clear();
    for (const auto& entry : frames_) names.push_back(entry.second->GetName());
  }

  std::map<int64_t, CefRefPtr<FrameImpl>>& frames() { return frames_; }
  FrameImpl* main_frame() const { return main_frame_.get(); }
  void set_main_frame(CefRefPtr<FrameImpl> frame) { main_frame_ = frame; }
  FrameImpl* focused_frame() const { return focused_frame_.get(); }
  void set_focused_frame(CefRefPtr<FrameImpl> frame) { focused_frame_ = frame; }
  void Invalidate() {
    valid_ = false;
    main_frame_ = nullptr;
    focused_frame_ = nullptr;
    frames_.clear();
  }

 private:
  ~BrowserImpl() override {
    for (auto& entry : frames_) entry.second->Detach();
  }

  const int id_;
  bool valid_ = true;
  std::map<int64_t, CefRefPtr<FrameImpl>> frames_;
  CefRefPtr<FrameImpl> main_frame_;
  CefRefPtr<FrameImpl> focused_frame_;

  IMPLEMENT_REFCOUNTING(BrowserImpl);
};

class RendererProcess::Impl : public ScriptHost,
                              public FrameHost,
                              public PageHost {
 public:
  Impl(CefRefPtr<CefApp> app, BrowserProcessSink* sink,
       CefRefPtr<CefCommandLine> command_line)
      : app_(app),
        sink_(sink),
        command_line_(command_line),
        tasks_(TaskQueue::ForCurrentThread(TID_RENDERER)),
        engine_(this),
        page_(this) {}

  ~Impl() override {
    // Tasks that never ran go first, with what they hold.
    tasks_.reset();
    // The process ends: what the handler still holds turns invalid, and no
    // event is delivered any more.
    for (auto& entry : frames_) entry.second->Detach();
    frames_.clear();
    for (auto& entry : browsers_) entry.second->Invalidate();
    browsers_.clear();
  }

  void Start() {
    // CEF's browser process passes the switch when its settings ask for
    // uncaught exceptions (CefSettings.uncaught_exception_stack_size > 0).
    CefRefPtr<CefCommandLine> command_line =
        command_line_ ? command_line_ : CefCommandLine::GetGlobalCommandLine();
    if (command_line &&
        command_line->HasSwitch(kUncaughtExceptionStackSizeSwitch)) {
      engine_.SetUncaughtExceptionStackSize(std::atoi(
          command_line->GetSwitchValue(kUncaughtExceptionStackSizeSwitch)
              .ToString()
              .c_str()));
    }
    const StartupRecord record = RunStartup(app_);
    schemes_ = record.schemes;
    if (record.render_process_handler)
      handler_ = app_->GetRenderProcessHandler();
  }

  bool CreateBrowser(int browser_id) {
    if (browsers_.count(browser_id)) return false;
    CefRefPtr<BrowserImpl> browser = new BrowserImpl(browser_id);
    browsers_[browser_id] = browser;
    if (handler_) handler_->OnBrowserCreated(browser, nullptr);
    RunPendingJobs();
    return true;
  }

  bool DestroyBrowser(int browser_id) {
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    if (!browser) return false;
    if (browser->main_frame())
      DetachFrame(browser->main_frame()->GetIdentifier());
    // Frames without a main frame above them (the main frame went first).
    while (!browser->frames().empty())
      DetachFrame(browser->frames().begin()->first);
    if (handler_) handler_->OnBrowserDestroyed(browser);
    browser->Invalidate();
    browsers_.erase(browser_id);
    RunPendingJobs();
    return true;
  }

  bool CreateFrame(int browser_id, int64_t frame_id, int64_t parent_frame_id,
                   const std::string& name, const std::string& url) {
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    // A negative identifier is CEF's for a frame that does not exist yet.
    if (!browser || frame_id <= 0 || frames_.count(frame_id)) return false;
    CefRefPtr<FrameImpl> parent;
    if (parent_frame_id == 0) {
      if (browser->main_frame()) return false;  // one main frame
    } else {
      parent = FindFrame(parent_frame_id);
      if (!parent || parent->browser() != browser.get()) return false;
    }
    CefRefPtr<FrameImpl> frame = new FrameImpl(
        this, browser.get(), frame_id, parent, name, url, ++frames_created_);
    frames_[frame_id] = frame;
    browser->frames()[frame_id] = frame;
    if (!parent) browser->set_main_frame(frame);
    return true;
  }

  bool CreateContext(int64_t frame_id) {
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame) return false;
    // A new document replaces the old one, as a navigation does.
    if (frame->context()) ReleaseContext(frame_id);
    CefRefPtr<CefBrowser> browser = frame->GetBrowser();
    CefRefPtr<CefV8Context> context = engine_.CreateContext(browser, frame);
    if (!context) {
      Warn("could not create a script context for " + frame->Describe());
      return false;
    }
    frame->set_context(context);
    if (handler_) {
      // CEF calls the handler inside the new context, as the current one.
      context->Enter();
      handler_->OnContextCreated(browser, frame, context);
      context->Exit();
      AskForLoadHandler();
    }
    RunPendingJobs();
    return true;
  }

  // CEF asks the render process handler for its load handler as each
  // document loads. The stand-in makes no load events: a handler that an
  // application gives is said so on stderr, once, rather than left waiting.
  void AskForLoadHandler() {
    if (!handler_->GetLoadHandler() || said_no_load_events_) return;
    said_no_load_events_ = true;
    Warn("the renderer's load handler gets no load events (OnLoadStart, "
         "OnLoadEnd, OnLoadingStateChange, OnLoadError) from the stand-in");
  }

  bool ReleaseContext(int64_t frame_id) {
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame || !frame->context()) return false;
    CefRefPtr<CefV8Context> context = frame->context();
    if (handler_) {
      // Inside the context, as CEF calls it.
      context->Enter();
      handler_->OnContextReleased(frame->GetBrowser(), frame, context);
      context->Exit();
    }
    frame->set_context(nullptr);
    page_.ForgetContext(context);
    engine_.ReleaseContext(context);
    RunPendingJobs();
    return true;
  }

  bool DetachFrame(int64_t frame_id) {
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame) return false;
    // Child frames go with their parent, the innermost first.
    std::vector<int64_t> children;
    for (const auto& entry : frames_) {
      if (entry.second->parent() == frame.get())
        children.push_back(entry.first);
    }
    for (int64_t child : children) DetachFrame(child);
    if (frame->context()) ReleaseContext(frame_id);
    BrowserImpl* browser = frame->browser();
    if (browser) {
      browser->frames().erase(frame_id);
      if (browser->main_frame() == frame.get())
        browser->set_main_frame(nullptr);
      if (browser->focused_frame() == frame.get())
        browser->set_focused_frame(nullptr);
    }
    frames_.erase(frame_id);
    frame->Detach();
    ForgetLoad(frame_id);
    return true;
  }

  ScriptResult RunScript(int64_t frame_id, const std::u16string& code,
                         const std::string& script_url) {
    ScriptResult result;
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame || !frame->context()) {
      result.exception = u"Error: frame " +
                         CefString(std::to_string(frame_id)).ToString16() +
                         u" has no script context";
      return result;
    }
    const ScriptOutcome outcome =
        engine_.Run(frame->context(), code, script_url);
    result.ok = outcome.ok;
    result.value = outcome.value;
    result.exception = outcome.exception;
    if (!outcome.ok) {
      Warn("uncaught exception in " + frame->Describe() + ": " +
           standin::TerminalSafe(outcome.exception));
      sink_->OnUncaughtException(frame->browser()->GetIdentifier(), frame_id,
                                 outcome.exception);
      TellHandlerOfUncaught(frame->context(), outcome.error,
                            outcome.stack_trace);
    }
    EndDocumentsOutOfMemory();
    return result;
  }

  bool ChangeFocus(int browser_id, std::optional<int64_t> frame_id,
                   FocusedNode node) {
    CefRefPtr<ElementNode> focused;
    if (node != FocusedNode::kNone)
      focused = new ElementNode(node == FocusedNode::kEditable);
    return ChangeFocusTo(browser_id, frame_id, focused);
  }

  bool ChangeFocusTo(int browser_id, std::optional<int64_t> frame_id,
                     CefRefPtr<ElementNode> focused) {
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    if (!browser) return false;
    CefRefPtr<FrameImpl> frame;
    if (frame_id) {
      frame = FindFrame(*frame_id);
      if (!frame || frame->browser() != browser.get()) return false;
      browser->set_focused_frame(frame);
    }
    if (handler_) handler_->OnFocusedNodeChanged(browser, frame, focused);
    // The node was a snapshot for the callback only.
    if (focused) focused->EndScope();
    RunPendingJobs();
    return true;
  }

  bool HasBrowserFrame(int browser_id, std::optional<int64_t> frame_id) const {
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    if (!browser || !frame_id) return browser != nullptr;
    CefRefPtr<FrameImpl> frame = FindFrame(*frame_id);
    return frame && frame->browser() == browser.get();
  }

  bool DeliverProcessMessage(int browser_id, int64_t frame_id,
                             CefProcessId source_process,
                             CefRefPtr<CefProcessMessage> message) {
    CefRefPtr<BrowserImpl> browser = FindBrowser(browser_id);
    if (!browser || !message) return false;
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame || frame->browser() != browser.get()) return false;
    // A received message is read-only, as one that was sent.
    MarkProcessMessageSent(message);
    const bool handled =
        handler_ && handler_->OnProcessMessageReceived(browser, frame,
                                                       source_process, message);
    RunPendingJobs();
    return handled;
  }

  // The renderer's event loop turns until it is idle: every posted task
  // (TID_RENDERER) runs in order, each followed by the promise jobs it
  // queued.
  bool RunPendingJobs() {
    bool ran = engine_.RunPendingJobs();
    while (tasks_ && tasks_->RunNext()) {
      ran = true;
      engine_.RunPendingJobs();
    }
    EndDocumentsOutOfMemory();
    return ran;
  }

  // --- Pages: documents, navigation, iframes and focus from the page. ---

  bool Navigate(int64_t frame_id, const std::string& url) {
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame) return false;
    // The old document goes with its child frames; the frame keeps the
    // parent's wait for its load.
    LoadState state;
    auto old = loads_.find(frame_id);
    if (old != loads_.end() && !old->second.load_fired) {
      state.waiting_parent = old->second.waiting_parent;
    }
    loads_.erase(frame_id);
    std::vector<int64_t> children;
    for (const auto& entry : frames_) {
      if (entry.second->parent() == frame.get())
        children.push_back(entry.first);
    }
    for (int64_t child : children) DetachFrame(child);
    frame->set_url(url);
    if (!CreateContext(frame_id)) return false;
    loads_[frame_id] = state;
    std::u16string html;
    std::string error;
    if (!(url == "about:srcdoc" && page_.TakeSrcdoc(frame_id, &html)) &&
        !ReadPageResource(url, &html, &error)) {
      Warn(frame->Describe() + ": " + error);
      sink_->OnUncaughtException(frame->browser()->GetIdentifier(), frame_id,
                                 u"Error: " + CefString(error).ToString16());
    }
    if (frame->context()) page_.LoadDocument(frame->context(), html, url);
    auto loaded = loads_.find(frame_id);
    if (loaded != loads_.end()) loaded->second.parsed = true;
    MaybeFireLoad(frame_id);
    RunPendingJobs();
    return true;
  }

  bool FocusElement(int browser_id, int64_t frame_id,
                    const std::u16string& selector, std::string* error) {
    return DocumentStep(browser_id, frame_id, error, [&](FrameImpl* frame) {
      return page_.FocusSelector(frame->context(), selector);
    });
  }

  bool UserAction(int browser_id, int64_t frame_id, const std::string& action,
                  const std::u16string& selector,
                  const std::vector<std::u16string>& arguments,
                  std::string* error) {
    return DocumentStep(browser_id, frame_id, error, [&](FrameImpl* frame) {
      return page_.UserAction(frame->context(), action, selector, arguments);
    });
  }

  // A scenario step on the frame's document: `step` answers what prevented
  // it, or nothing. False without `error` for a frame that isn't there.
  template <typename Step>
  bool DocumentStep(int browser_id, int64_t frame_id, std::string* error,
                    const Step& step) {
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (!frame || !frame->browser() ||
        frame->browser()->GetIdentifier() != browser_id) {
      return false;
    }
    if (!frame->context()) {
      *error = frame->Describe() + " has no document";
      return false;
    }
    *error = step(frame.get());
    RunPendingJobs();
    return error->empty();
  }

  bool AdvanceClock() {
    const bool ran = page_.RunNextTimer();
    RunPendingJobs();
    return ran;
  }
  bool has_timers() const { return page_.has_timers(); }

  // PageHost:
  void NavigateLater(CefRefPtr<CefFrame> frame,
                     const std::string& url) override {
    const int64_t frame_id = frame->GetIdentifier();
    tasks_->Post(new ClosureTask([this, frame_id, url] {
      if (FindFrame(frame_id)) Navigate(frame_id, url);
    }));
  }
  int64_t CreateChildFrame(CefRefPtr<CefFrame> parent, const std::string& url,
                           const std::string& name) override {
    CefRefPtr<FrameImpl> parent_frame = FindFrame(parent->GetIdentifier());
    if (!parent_frame || !parent_frame->browser()) return 0;
    const int browser_id = parent_frame->browser()->GetIdentifier();
    const int64_t frame_id = next_page_frame_id_++;
    if (!CreateFrame(browser_id, frame_id, parent_frame->GetIdentifier(), name,
                     url)) {
      return 0;
    }
    sink_->OnFrameCreated(browser_id, frame_id, parent_frame->GetIdentifier(),
                          name, url);
    // The parent's load event waits for the child's.
    LoadState& state = loads_[frame_id];
    auto parent_load = loads_.find(parent_frame->GetIdentifier());
    if (parent_load != loads_.end() && !parent_load->second.load_fired) {
      ++parent_load->second.pending_children;
      state.waiting_parent = parent_frame->GetIdentifier();
    }
    tasks_->Post(new ClosureTask([this, frame_id, url] {
      if (FindFrame(frame_id)) Navigate(frame_id, url);
    }));
    return frame_id;
  }
  void RemoveChildFrame(int64_t frame_id) override { DetachFrame(frame_id); }
  void WillFocus(CefRefPtr<CefFrame> frame) override {
    FrameImpl* target = FindFrame(frame->GetIdentifier()).get();
    if (!target || !target->browser()) return;
    auto it = page_focus_.find(target->browser()->GetIdentifier());
    if (it == page_focus_.end() || it->second == target->GetIdentifier())
      return;
    CefRefPtr<FrameImpl> previous = FindFrame(it->second);
    page_focus_.erase(it);
    if (previous && previous->context()) page_.ClearFocus(previous->context());
  }
  void FocusedNodeChanged(CefRefPtr<CefFrame> frame,
                          CefRefPtr<CefDOMNode> node) override {
    CefRefPtr<FrameImpl> target = FindFrame(frame->GetIdentifier());
    if (!target || !target->browser()) return;
    CefRefPtr<BrowserImpl> browser = target->browser();
    const int browser_id = browser->GetIdentifier();
    if (node) {
      page_focus_[browser_id] = target->GetIdentifier();
      browser->set_focused_frame(target);
    } else if (page_focus_.count(browser_id) &&
               page_focus_[browser_id] == target->GetIdentifier()) {
      page_focus_.erase(browser_id);
    }
    if (handler_) handler_->OnFocusedNodeChanged(browser, target, node);
  }
  bool AnswerRequest(CefRefPtr<CefFrame> frame, const std::string& method,
                     const std::string& url, const std::u16string& body,
                     PageResponse* response) override {
    CefRefPtr<FrameImpl> target = FindFrame(frame->GetIdentifier());
    if (!target || !target->browser()) return false;
    return sink_->OnResourceRequest(target->browser()->GetIdentifier(),
                                    target->GetIdentifier(), method, url, body,
                                    response);
  }
  // A document whose script ran out of memory ends, as a page that crashed
  // does, and gives its memory back: its context is released (the handler
  // hears OnContextReleased). The frame stays; its next document works.
  void EndDocumentsOutOfMemory() {
    for (const CefRefPtr<CefV8Context>& context :
         engine_.TakeContextsOutOfMemory()) {
      int64_t frame_id = 0;
      for (const auto& entry : frames_) {
        CefRefPtr<CefV8Context> current = entry.second->context();
        if (current && current->IsSame(context)) {
          frame_id = entry.first;
          Warn(entry.second->Describe() +
               " ran out of memory; its document was ended");
          break;
        }
      }
      if (frame_id) ReleaseContext(frame_id);
    }
  }

  size_t script_heap_bytes() const { return engine_.heap_bytes(); }
  CefRefPtr<CefFrame> FrameForTesting(int64_t frame_id) const {
    return FindFrame(frame_id).get();
  }

  // What a frame sends.
  void Send(FrameImpl* frame, CefProcessId target,
            CefRefPtr<CefProcessMessage> message) override {
    if (!message) return;
    if (target != PID_BROWSER) {
      Warn(frame->Describe() +
           " can only send to the browser process; "
           "dropped process message \"" +
           message->GetName().ToString() + "\"");
      return;
    }
    // As CEF does, the message's contents go, and the sender's reference
    // is left invalid.
    CefRefPtr<CefProcessMessage> sent = TakeSentProcessMessage(message);
    if (!sent) {
      Warn(frame->Describe() + " was given a process message that is no " +
           "longer valid (sent before?); dropped it");
      return;
    }
    sink_->OnProcessMessageSent(frame->browser()->GetIdentifier(),
                                frame->GetIdentifier(), target, sent);
  }

  void ExecuteJavaScript(FrameImpl* frame, const CefString& code,
                         const CefString& script_url) override {
    RunScript(frame->GetIdentifier(), code.ToString16(), script_url.ToString());
  }

  const std::vector<RegisteredScheme>& schemes() const { return schemes_; }
  bool has_handler() const { return handler_ != nullptr; }

  // ScriptHost:
  void OnConsoleMessage(CefRefPtr<CefV8Context> context,
                        const std::u16string& text) override {
    CefRefPtr<CefFrame> frame = context->GetFrame();
    CefRefPtr<CefBrowser> browser = context->GetBrowser();
    sink_->OnConsoleMessage(browser ? browser->GetIdentifier() : 0,
                            frame ? frame->GetIdentifier() : 0, text);
  }
  void OnUncaughtException(CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override {
    CefRefPtr<CefFrame> frame = context->GetFrame();
    CefRefPtr<CefBrowser> browser = context->GetBrowser();
    sink_->OnUncaughtException(browser ? browser->GetIdentifier() : 0,
                               frame ? frame->GetIdentifier() : 0,
                               exception->GetMessage().ToString16());
    TellHandlerOfUncaught(context, exception, stack_trace);
  }
  std::vector<CefRefPtr<CefFrame>> ChildFrames(
      CefRefPtr<CefFrame> frame) override {
    std::vector<FrameImpl*> children;
    for (const auto& entry : frames_) {
      if (frame && entry.second->parent() == frame.get())
        children.push_back(entry.second.get());
    }
    std::sort(children.begin(), children.end(), [](FrameImpl* a, FrameImpl* b) {
      return a->sequence() < b->sequence();
    });
    return std::vector<CefRefPtr<CefFrame>>(children.begin(), children.end());
  }

 private:
  // CEF's OnUncaughtException, which CEF delivers only to a renderer started
  // with a stack size for it (`stack_trace` is null otherwise), inside the
  // context. An exception that the handler itself leaves uncaught is not
  // delivered again, so that a handler that throws doesn't recurse.
  void TellHandlerOfUncaught(CefRefPtr<CefV8Context> context,
                             CefRefPtr<CefV8Exception> exception,
                             CefRefPtr<CefV8StackTrace> stack_trace) {
    if (!handler_ || !stack_trace || !exception || in_uncaught_handler_ ||
        !context || !context->IsValid()) {
      return;
    }
    CefRefPtr<CefBrowser> browser = context->GetBrowser();
    CefRefPtr<CefFrame> frame = context->GetFrame();
    if (!browser || !frame) return;
    in_uncaught_handler_ = true;
    context->Enter();
    handler_->OnUncaughtException(browser, frame, context, exception,
                                  stack_trace);
    context->Exit();
    in_uncaught_handler_ = false;
  }

  CefRefPtr<BrowserImpl> FindBrowser(int browser_id) const {
    auto it = browsers_.find(browser_id);
    return it == browsers_.end() ? nullptr : it->second;
  }
  CefRefPtr<FrameImpl> FindFrame(int64_t frame_id) const {
    auto it = frames_.find(frame_id);
    return it == frames_.end() ? nullptr : it->second;
  }

  // How far a frame's document has loaded: its load event fires once it is
  // parsed (its scripts have run) and its child frames have fired theirs.
  struct LoadState {
    bool parsed = false;
    bool load_fired = false;
    int pending_children = 0;
    int64_t waiting_parent = 0;  // the parent whose load waits for this one
  };
  void MaybeFireLoad(int64_t frame_id) {
    auto it = loads_.find(frame_id);
    if (it == loads_.end()) return;
    LoadState& state = it->second;
    if (!state.parsed || state.pending_children > 0 || state.load_fired) return;
    state.load_fired = true;
    const int64_t parent = state.waiting_parent;
    state.waiting_parent = 0;
    CefRefPtr<FrameImpl> frame = FindFrame(frame_id);
    if (frame && frame->context()) page_.FireLoad(frame->context());
    // Then the <iframe> in the parent's document hears of it, before the
    // parent's own load.
    if (frame && frame->parent() && frame->parent()->context()) {
      page_.FireFrameElementLoad(frame->parent()->context(), frame_id);
    }
    if (parent) ChildLoaded(parent);
  }
  void ChildLoaded(int64_t parent) {
    auto it = loads_.find(parent);
    if (it == loads_.end() || it->second.pending_children == 0) return;
    --it->second.pending_children;
    MaybeFireLoad(parent);
  }
  // A detached frame no longer holds up its parent's load.
  void ForgetLoad(int64_t frame_id) {
    auto it = loads_.find(frame_id);
    if (it == loads_.end()) return;
    const int64_t parent = it->second.waiting_parent;
    loads_.erase(it);
    if (parent) ChildLoaded(parent);
  }

  const CefRefPtr<CefApp> app_;
  BrowserProcessSink* const sink_;
  const CefRefPtr<CefCommandLine> command_line_;
  CefRefPtr<CefRenderProcessHandler> handler_;
  bool in_uncaught_handler_ = false;
  bool said_no_load_events_ = false;
  std::vector<RegisteredScheme> schemes_;
  std::map<int, CefRefPtr<BrowserImpl>> browsers_;
  std::map<int64_t, CefRefPtr<FrameImpl>> frames_;
  uint64_t frames_created_ = 0;
  // This thread as CEF's renderer thread. Null when another thread of the
  // process is the renderer thread already.
  std::shared_ptr<TaskQueue> tasks_;
  std::map<int64_t, LoadState> loads_;
  // Per browser, the frame whose document has the focused element.
  std::map<int, int64_t> page_focus_;
  int64_t next_page_frame_id_ = kFirstPageFrameId;
  // The engine goes first, while the frames and browsers it may still refer
  // to exist; the page environment, which holds script values, just before.
  ScriptEngine engine_;
  PageEnvironment page_;
};

// The frame that the browser's GetFocusedFrame gives.
bool FrameImpl::IsFocused() {
  return browser_ && browser_->GetFocusedFrame().get() == this;
}

CefRefPtr<CefBrowser> FrameImpl::GetBrowser() { return browser_; }

void FrameImpl::ExecuteJavaScript(const CefString& code,
                                  const CefString& script_url, int start_line) {
  if (!process_) return;
  process_->ExecuteJavaScript(this, code, script_url);
}

void FrameImpl::SendProcessMessage(CefProcessId target_process,
                                   CefRefPtr<CefProcessMessage> message) {
  if (!process_ || !browser_) {
    Warn(Describe() + " is detached; dropped process message \"" +
         (message ? message->GetName().ToString() : std::string()) + "\"");
    return;
  }
  process_->Send(this, target_process, message);
}

RendererProcess::RendererProcess(CefRefPtr<CefApp> app,
                                 BrowserProcessSink* sink,
                                 CefRefPtr<CefCommandLine> command_line)
    : impl_(std::make_unique<Impl>(app, sink, command_line)) {}

RendererProcess::~RendererProcess() = default;

namespace {

// A renderer's allocator keeps the memory it frees for the next allocation,
// as Chromium's partitions keep their pages. glibc's defaults give a large
// block back to the kernel when it is freed (by munmap, or by trimming the
// top of the heap), so a page that sends a 1 Mi-character string again and
// again pays for faulting 4 MiB in on every call; and glibc moves its own
// thresholds as blocks come and go, so the cost depended on what the process
// had allocated before. Fixed thresholds keep blocks of up to 32 MiB in the
// heap and up to 64 MiB of free heap mapped.
void KeepFreedMemory() {
  constexpr int kMmapThreshold = 32 << 20;  // glibc's largest on 64 bits
  constexpr int kTrimThreshold = 64 << 20;
  mallopt(M_MMAP_THRESHOLD, kMmapThreshold);
  mallopt(M_TRIM_THRESHOLD, kTrimThreshold);
}

}  // namespace

void RendererProcess::Start() {
  KeepFreedMemory();
  impl_->Start();
}

const std::vector<RegisteredScheme>& RendererProcess::registered_schemes()
    const {
  return impl_->schemes();
}

bool RendererProcess::has_render_process_handler() const {
  return impl_->has_handler();
}

bool RendererProcess::CreateBrowser(int browser_id) {
  return impl_->CreateBrowser(browser_id);
}

bool RendererProcess::DestroyBrowser(int browser_id) {
  return impl_->DestroyBrowser(browser_id);
}

bool RendererProcess::CreateFrame(int browser_id, int64_t frame_id,
                                  int64_t parent_frame_id,
                                  const std::string& name,
                                  const std::string& url) {
  return impl_->CreateFrame(browser_id, frame_id, parent_frame_id, name, url);
}

bool RendererProcess::CreateContext(int64_t frame_id) {
  return impl_->CreateContext(frame_id);
}

bool RendererProcess::ReleaseContext(int64_t frame_id) {
  return impl_->ReleaseContext(frame_id);
}

bool RendererProcess::DetachFrame(int64_t frame_id) {
  return impl_->DetachFrame(frame_id);
}

ScriptResult RendererProcess::RunScript(int64_t frame_id,
                                        const std::u16string& code,
                                        const std::string& script_url) {
  return impl_->RunScript(frame_id, code, script_url);
}

bool RendererProcess::ChangeFocus(int browser_id,
                                  std::optional<int64_t> frame_id,
                                  FocusedNode node) {
  return impl_->ChangeFocus(browser_id, frame_id, node);
}

bool RendererProcess::ChangeFocus(int browser_id,
                                  std::optional<int64_t> frame_id,
                                  const ElementDescription& element) {
  return impl_->ChangeFocusTo(browser_id, frame_id, new ElementNode(element));
}

bool RendererProcess::HasBrowserFrame(int browser_id,
                                      std::optional<int64_t> frame_id) const {
  return impl_->HasBrowserFrame(browser_id, frame_id);
}

bool RendererProcess::DeliverProcessMessage(
    int browser_id, int64_t frame_id, CefProcessId source_process,
    CefRefPtr<CefProcessMessage> message) {
  return impl_->DeliverProcessMessage(browser_id, frame_id, source_process,
                                      message);
}

bool RendererProcess::Navigate(int64_t frame_id, const std::string& url) {
  return impl_->Navigate(frame_id, url);
}

bool RendererProcess::FocusElement(int browser_id, int64_t frame_id,
                                   const std::u16string& selector,
                                   std::string* error) {
  return impl_->FocusElement(browser_id, frame_id, selector, error);
}

bool RendererProcess::UserAction(int browser_id, int64_t frame_id,
                                 const std::string& action,
                                 const std::u16string& selector,
                                 const std::vector<std::u16string>& arguments,
                                 std::string* error) {
  return impl_->UserAction(browser_id, frame_id, action, selector, arguments,
                           error);
}

bool RendererProcess::AdvanceClock() { return impl_->AdvanceClock(); }

bool RendererProcess::has_timers() const { return impl_->has_timers(); }

bool RendererProcess::RunPendingJobs() { return impl_->RunPendingJobs(); }

size_t RendererProcess::script_heap_bytes() const {
  return impl_->script_heap_bytes();
}

CefRefPtr<CefFrame> RendererProcess::FrameForTesting(int64_t frame_id) const {
  return impl_->FrameForTesting(frame_id);
}

}  // namespace cef_standin
