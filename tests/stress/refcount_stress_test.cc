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
#include "testing/engineless_context.h"
#include "testing/fake_renderer_objects.h"

namespace pellucid {
namespace {

using cef_standin::FakeBrowser;
using cef_standin::FakeDOMNode;
using cef_standin::FakeFrame;

constexpr int kWorkerThreads = 4;
constexpr int kDispatchRounds = 20000;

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
  browser->set_main_frame(frame);
  CefRefPtr<CefDOMNode> editable = new FakeDOMNode(true);
  CefRefPtr<CefDOMNode> button = new FakeDOMNode(false);

  std::atomic<bool> stop{false};
  std::vector<std::thread> workers;
  for (int i = 0; i < kWorkerThreads; ++i) {
    workers.emplace_back(TakeAndReleaseReferences, app, other_app,
                         delegate_refs, handler, &stop);
  }

  // The renderer thread: this one, as libcef knows it (CEF's router asks).
  cef_standin::ScopedEnginelessContext renderer_thread;
  ASSERT_TRUE(renderer_thread.active());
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

  std::vector<bool> editability_sent;
  for (const FakeFrame::Sent& sent : frame->sent()) {
    EXPECT_EQ(sent.target, PID_BROWSER);
    EXPECT_EQ(sent.message->GetName().ToString(),
              messages::kFocusedNodeChanged);
    editability_sent.push_back(
        sent.message->GetArgumentList()->GetBool(messages::kEditableIndex));
  }
  EXPECT_EQ(editability_sent, expected_editability);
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
