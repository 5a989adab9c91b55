// CEF takes and releases references to the application objects on its own
// threads while the renderer thread dispatches events. This test does the
// same: several threads copy and drop references to RendererApp,
// OtherProcessApp, the delegates and the bridge handler while the renderer
// thread delivers the events that need no script engine (browser created
// and destroyed, GetLoadHandler, focus changes with fake frames and nodes,
// process messages). Meant for ThreadSanitizer (the tsan preset), where a
// data race or a use after free is fatal; without it, the counts and the
// messages are still checked.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <mutex>
#include <thread>
#include <vector>

#include "app/other_process_app.h"
#include "app/renderer_app.h"
#include "bridge/script_bridge_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "messages/host_messages.h"
#include "renderer/query_router_delegate.h"

namespace pellucid {
namespace {

constexpr int kWorkerThreads = 4;
constexpr int kDispatchRounds = 20000;

class FakeFrame;

class FakeBrowser : public CefBrowser {
 public:
  bool IsValid() override { return true; }
  int GetIdentifier() override { return 1; }
  bool IsSame(CefRefPtr<CefBrowser> that) override {
    return that.get() == this;
  }
  bool IsPopup() override { return false; }
  bool HasDocument() override { return true; }
  CefRefPtr<CefFrame> GetMainFrame() override { return main_frame; }
  CefRefPtr<CefFrame> GetFocusedFrame() override { return main_frame; }
  CefRefPtr<CefFrame> GetFrame(int64 identifier) override { return nullptr; }
  CefRefPtr<CefFrame> GetFrame(const CefString& name) override {
    return nullptr;
  }
  size_t GetFrameCount() override { return 1; }
  void GetFrameIdentifiers(std::vector<int64>& identifiers) override {}
  void GetFrameNames(std::vector<CefString>& names) override {}

  CefRefPtr<CefFrame> main_frame;

 private:
  IMPLEMENT_REFCOUNTING(FakeBrowser);
};

// Records what is sent through it; used on the renderer thread only.
class FakeFrame : public CefFrame {
 public:
  bool IsValid() override { return true; }
  bool IsMain() override { return true; }
  bool IsFocused() override { return true; }
  CefString GetName() override { return "main"; }
  int64 GetIdentifier() override { return 1; }
  CefRefPtr<CefFrame> GetParent() override { return nullptr; }
  CefString GetURL() override { return "https://page.example/"; }
  CefRefPtr<CefBrowser> GetBrowser() override { return nullptr; }
  CefRefPtr<CefV8Context> GetV8Context() override { return nullptr; }
  void ExecuteJavaScript(const CefString& code, const CefString& script_url,
                         int start_line) override {}
  void SendProcessMessage(CefProcessId target_process,
                          CefRefPtr<CefProcessMessage> message) override {
    ASSERT_EQ(target_process, PID_BROWSER);
    ASSERT_EQ(message->GetName().ToString(), messages::kFocusedNodeChanged);
    editability_sent.push_back(
        message->GetArgumentList()->GetBool(messages::kEditableIndex));
  }

  std::vector<bool> editability_sent;

 private:
  IMPLEMENT_REFCOUNTING(FakeFrame);
};

class FakeNode : public CefDOMNode {
 public:
  explicit FakeNode(bool editable) : editable_(editable) {}
  CefDOMNodeType GetType() override { return DOM_NODE_TYPE_ELEMENT; }
  bool IsText() override { return false; }
  bool IsElement() override { return true; }
  bool IsEditable() override { return editable_; }
  bool IsSame(CefRefPtr<CefDOMNode> that) override {
    return that.get() == this;
  }
  CefString GetName() override { return editable_ ? "INPUT" : "BUTTON"; }
  CefString GetElementTagName() override { return GetName(); }

 private:
  const bool editable_;
  IMPLEMENT_REFCOUNTING(FakeNode);
};

// A second delegate beside the product's, counting its destruction.
class CountingDelegate : public RendererDelegate {
 public:
  explicit CountingDelegate(std::atomic<int>* destroyed)
      : destroyed_(destroyed) {}
  ~CountingDelegate() override { destroyed_->fetch_add(1); }

 private:
  std::atomic<int>* const destroyed_;
  IMPLEMENT_REFCOUNTING(CountingDelegate);
};

// Copies and drops references as CEF's threads do, until told to stop.
void TakeAndReleaseReferences(
    CefRefPtr<RendererApp> app, CefRefPtr<CefApp> other_app,
    std::vector<CefRefPtr<RendererDelegate>> delegates,
    CefRefPtr<CefV8Handler> handler, const std::atomic<bool>* stop) {
  std::vector<CefRefPtr<CefBaseRefCounted>> held;
  uint32_t step = 0;
  while (!stop->load(std::memory_order_relaxed)) {
    CefRefPtr<CefApp> as_app = app;
    CefRefPtr<CefRenderProcessHandler> as_handler =
        as_app->GetRenderProcessHandler();
    EXPECT_TRUE(as_handler->HasAtLeastOneRef());
    CefRefPtr<CefApp> other = other_app;
    EXPECT_FALSE(other->HasOneRef());
    for (const CefRefPtr<RendererDelegate>& delegate : delegates) {
      CefRefPtr<RendererDelegate> copy = delegate;
      held.push_back(copy.get());
    }
    held.push_back(handler.get());
    held.push_back(as_app.get());
    // Hold some references across iterations, drop them in bursts.
    if (++step % 16 == 0) held.clear();
  }
}

TEST(RefCountStressTest, ReferencesFromOtherThreadsWhileTheRendererDispatches) {
  std::atomic<int> counting_destroyed{0};
  RendererDelegateSet delegates;
  AddRendererDelegates(delegates);
  delegates.insert(new CountingDelegate(&counting_destroyed));
  CefRefPtr<RendererApp> app = RendererApp::CreateForTesting(delegates);
  delegates.clear();
  CefRefPtr<CefApp> other_app = new OtherProcessApp();

  std::vector<CefRefPtr<RendererDelegate>> delegate_refs(
      app->delegates_for_testing().begin(), app->delegates_for_testing().end());
  ASSERT_EQ(delegate_refs.size(), 2u);
  CefRefPtr<CefV8Handler> handler = app->bridge_handler_for_testing();

  CefRefPtr<FakeBrowser> browser = new FakeBrowser();
  CefRefPtr<FakeFrame> frame = new FakeFrame();
  browser->main_frame = frame;
  CefRefPtr<CefDOMNode> editable = new FakeNode(true);
  CefRefPtr<CefDOMNode> button = new FakeNode(false);

  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkerThreads; ++i) {
    workers.emplace_back(TakeAndReleaseReferences, app, other_app,
                         delegate_refs, handler, &stop);
  }

  // The renderer thread: this one.
  std::vector<bool> expected_editability;
  bool editable_now = false;
  app->OnWebKitInitialized();
  for (int round = 0; round < kDispatchRounds; ++round) {
    app->OnBrowserCreated(browser, nullptr);
    EXPECT_FALSE(app->GetLoadHandler());
    // Focus: a button, an input, sometimes no node or no frame (then the
    // browser's main frame carries the message).
    CefRefPtr<CefDOMNode> node;
    switch (round % 5) {
      case 0:
        node = button;
        break;
      case 1:
        node = editable;
        break;
      case 2:
        node = nullptr;
        break;
      case 3:
        node = editable;
        break;
      case 4:
        node = editable;
        break;
    }
    const bool editable_next = node && node->IsEditable();
    app->OnFocusedNodeChanged(browser, round % 2 ? frame : nullptr, node);
    if (editable_next != editable_now) {
      expected_editability.push_back(editable_next);
      editable_now = editable_next;
    }
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(round % 3 ? "cefQueryMs" : "host.Message");
    message->GetArgumentList()->SetInt(0, round);
    EXPECT_FALSE(
        app->OnProcessMessageReceived(browser, frame, PID_BROWSER, message));
    app->OnBrowserDestroyed(browser);
  }

  stop = true;
  for (std::thread& worker : workers) worker.join();

  EXPECT_EQ(frame->editability_sent, expected_editability);
  EXPECT_FALSE(expected_editability.empty());

  // Every reference the workers took is back.
  EXPECT_TRUE(other_app->HasOneRef());
  handler = nullptr;
  EXPECT_TRUE(app->bridge_handler_for_testing()->HasOneRef());
  for (const CefRefPtr<RendererDelegate>& delegate : delegate_refs)
    EXPECT_FALSE(delegate->HasOneRef());  // the set's and this vector's
  delegate_refs.clear();
  for (const CefRefPtr<RendererDelegate>& delegate :
       app->delegates_for_testing()) {
    EXPECT_TRUE(delegate->HasOneRef());
  }
  EXPECT_TRUE(app->HasOneRef());

  // The last release may come from another thread: the app and its
  // delegates are destroyed there, once.
  std::thread last([held = std::move(app)]() mutable { held = nullptr; });
  last.join();
  EXPECT_EQ(counting_destroyed.load(), 1);
}

}  // namespace
}  // namespace pellucid
