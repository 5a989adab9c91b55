// libcef.so's test interface holds to what CEF does where a test could ask
// for more: a process message reaches the handler only through a frame, and
// the context without the engine keeps the renderer thread's rules.
#include <gtest/gtest.h>

#include <cstdint>

#include "include/cef_app.h"
#include "include/cef_process_message.h"
#include "include/cef_task.h"
#include "include/cef_v8.h"
#include "testing/engineless_context.h"
#include "testing/libcef_renderer.h"

namespace {

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;

// Counts the messages its render process handler is asked about, and
// handles each.
// Counts its runs.
class CountingTask : public CefTask {
 public:
  explicit CountingTask(int* runs) : runs_(runs) {}
  void Execute() override { ++*runs_; }

 private:
  int* const runs_;
  IMPLEMENT_REFCOUNTING(CountingTask);
};

class CountingApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    ++received;
    frame_id = frame ? frame->GetIdentifier() : -1;
    return true;
  }
  int received = 0;
  int64_t frame_id = 0;

 private:
  IMPLEMENT_REFCOUNTING(CountingApp);
};

TEST(TestInterfaceTest, AMessageIsDeliveredThroughAFrameOnly) {
  CefRefPtr<CountingApp> app = new CountingApp();
  cef_standin::LibcefRenderer renderer(app);
  ASSERT_TRUE(renderer.OpenPage(kBrowser, kMainFrame, "https://page/"));

  EXPECT_FALSE(renderer.DeliverMessage(kBrowser, 0, PID_BROWSER,
                                       CefProcessMessage::Create("m")));
  EXPECT_EQ(app->received, 0);
  EXPECT_FALSE(renderer.DeliverMessage(kBrowser, 99, PID_BROWSER,
                                       CefProcessMessage::Create("m")));
  EXPECT_EQ(app->received, 0);

  EXPECT_TRUE(renderer.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER,
                                      CefProcessMessage::Create("m")));
  EXPECT_EQ(app->received, 1);
  EXPECT_EQ(app->frame_id, kMainFrame);
}

// It makes this thread CEF's renderer thread, whose posted tasks run before
// it ends; one at a time, and never beside a renderer.
TEST(TestInterfaceTest, TheContextWithoutTheEngineHoldsTheRendererThread) {
  int runs = 0;
  {
    cef_standin::ScopedEnginelessContext calling;
    ASSERT_TRUE(calling.active());
    EXPECT_TRUE(CefCurrentlyOn(TID_RENDERER));
    EXPECT_TRUE(CefPostTask(TID_RENDERER, new CountingTask(&runs)));
    EXPECT_EQ(runs, 0);
    CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
    ASSERT_TRUE(context);
    EXPECT_TRUE(context->IsValid());
    EXPECT_FALSE(context->GetGlobal());
    EXPECT_EQ(context->GetFrame()->GetIdentifier(), 1);
    cef_standin::ScopedEnginelessContext second;
    EXPECT_FALSE(second.active());
    // What is sent through its frame is recorded.
    context->GetFrame()->SendProcessMessage(PID_BROWSER,
                                            CefProcessMessage::Create("sent"));
    ASSERT_EQ(calling.output().messages().size(), 1u);
    EXPECT_EQ(calling.output().messages()[0].name, "sent");
  }
  EXPECT_EQ(runs, 1);
  EXPECT_FALSE(CefCurrentlyOn(TID_RENDERER));
  EXPECT_FALSE(CefV8Context::GetCurrentContext());

  cef_standin::LibcefRenderer renderer(new CountingApp());
  ASSERT_TRUE(renderer.started());
  cef_standin::ScopedEnginelessContext refused;
  EXPECT_FALSE(refused.active());
}

}  // namespace
