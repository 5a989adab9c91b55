// libcef.so's test interface (cef_standin_test.h): a context that is current
// on a thread without the script engine, with a browser and a main frame of
// its own whose sends go to the client's sink; the thread is CEF's renderer
// thread meanwhile.

#include <memory>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"
#include "runtime/core/task_queue.h"
#include "runtime/core/unimplemented_objects.h"
#include "runtime/script/script_engine.h"
#include "runtime/script/unimplemented_v8.h"
#include "test_api/cef_standin_test.h"
#include "test_api/internal/client_sink.h"

namespace {

constexpr int kBrowserId = 1;
constexpr int64 kFrameId = 1;

thread_local bool g_has_engineless_context = false;

class EnginelessBrowser : public cef_standin::UnimplementedBrowser {
 public:
  // The main frame holds this browser; the browser doesn't hold it back.
  void set_main_frame(CefFrame* frame) { main_frame_ = frame; }

  bool IsValid() override { return main_frame_ != nullptr; }
  int GetIdentifier() override { return kBrowserId; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return false; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame_; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_frame_; }
  size_t GetFrameCount() override { return main_frame_ ? 1 : 0; }

 private:
  CefFrame* main_frame_ = nullptr;

  IMPLEMENT_REFCOUNTING(EnginelessBrowser);
};

class EnginelessFrame : public cef_standin::UnimplementedFrame {
 public:
  EnginelessFrame(CefRefPtr<EnginelessBrowser> browser,
                  cef_standin_test_sink_t* sink)
      : browser_(browser) {
    sink_.set(sink);
    browser_->set_main_frame(this);
  }
  // From now on the frame is detached: invalid, and it drops what is sent.
  void Detach() {
    valid_ = false;
    browser_->set_main_frame(nullptr);
  }

  bool IsValid() override { return valid_; }
  bool IsMain() override { return true; }
  bool IsFocused() override { return valid_; }
  CefString GetName() override { return "main"; }
  int64 GetIdentifier() override { return kFrameId; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return CefString(); }
  CefRefPtr<CefBrowser> GetBrowser() override { return browser_; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    if (valid_ && message)
      sink_.OnProcessMessageSent(kBrowserId, kFrameId, target_process, message);
  }

 private:
  const CefRefPtr<EnginelessBrowser> browser_;
  cef_standin::test_api::ClientSink sink_;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(EnginelessFrame);
};

class EnginelessContext : public cef_standin::UnimplementedV8Context {
 public:
  explicit EnginelessContext(CefRefPtr<EnginelessFrame> frame)
      : frame_(frame) {}
  void Invalidate() { valid_ = false; }

  bool IsValid() override { return valid_; }
  CefRefPtr<CefBrowser> GetBrowser() override {
    return valid_ ? frame_->GetBrowser() : nullptr;
  }
  CefRefPtr<CefFrame> GetFrame() override {
    return valid_ ? frame_.get() : nullptr;
  }
  CefRefPtr<CefV8Value> GetGlobal() override { return nullptr; }
  bool Enter() override { return false; }
  bool Exit() override { return false; }
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    return that.get() == this;
  }

 private:
  const CefRefPtr<EnginelessFrame> frame_;
  bool valid_ = true;

  IMPLEMENT_REFCOUNTING(EnginelessContext);
};

}  // namespace

struct _cef_standin_test_engineless_context_t {
  explicit _cef_standin_test_engineless_context_t(cef_standin_test_sink_t* sink)
      : renderer_thread(cef_standin::TaskQueue::ForCurrentThread(TID_RENDERER)),
        frame(new EnginelessFrame(new EnginelessBrowser(), sink)),
        context(new EnginelessContext(frame)),
        current(context) {}

  // This thread is CEF's renderer thread while the context lives.
  const std::shared_ptr<cef_standin::TaskQueue> renderer_thread;
  const CefRefPtr<EnginelessFrame> frame;
  const CefRefPtr<EnginelessContext> context;
  const cef_standin::ScopedCurrentContextForTesting current;
};

cef_standin_test_engineless_context_t*
cef_standin_test_engineless_context_begin(cef_standin_test_sink_t* sink) {
  // A renderer, or another such context, holds the renderer thread.
  if (g_has_engineless_context || cef_standin::TaskQueue::Find(TID_RENDERER))
    return nullptr;
  g_has_engineless_context = true;
  return new cef_standin_test_engineless_context_t(sink);
}

void cef_standin_test_engineless_context_end(
    cef_standin_test_engineless_context_t* context) {
  if (!context) return;
  // What was posted to the renderer thread runs, as its loop would run it,
  // before the thread stops being the renderer's.
  while (context->renderer_thread->RunNext()) {
  }
  // Whoever still holds them finds them invalid.
  context->context->Invalidate();
  context->frame->Detach();
  delete context;
  g_has_engineless_context = false;
}
