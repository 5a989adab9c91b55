// The renderer side of the message router, with names of its own.
#include "include/wrapper/cef_message_router.h"

#include <gtest/gtest.h>

#include <string>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/recording_sink.h"

namespace cef_standin {
namespace {

// The least an application does to run a router.
class RouterApp : public CefApp, public CefRenderProcessHandler {
 public:
  explicit RouterApp(const CefMessageRouterConfig& config) : config_(config) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnWebKitInitialized() override {
    router = CefMessageRouterRendererSide::Create(config_);
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    router->OnContextCreated(browser, frame, context);
    contexts.push_back(context);
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    router->OnContextReleased(browser, frame, context);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    return router->OnProcessMessageReceived(browser, frame, source_process,
                                            message);
  }

  CefRefPtr<CefMessageRouterRendererSide> router;
  std::vector<CefRefPtr<CefV8Context>> contexts;

 private:
  const CefMessageRouterConfig config_;
  IMPLEMENT_REFCOUNTING(RouterApp);
};

TEST(MessageRouterConfigTest, DefaultsAndEmptyNames) {
  CefMessageRouterConfig config;
  EXPECT_EQ(config.js_query_function.ToString(), "cefQuery");
  EXPECT_EQ(config.js_cancel_function.ToString(), "cefQueryCancel");
  EXPECT_EQ(config.message_size_threshold, 16384u);
  EXPECT_TRUE(CefMessageRouterRendererSide::Create(config));
  config.js_cancel_function = "";
  EXPECT_FALSE(CefMessageRouterRendererSide::Create(config));
  config = CefMessageRouterConfig();
  config.js_query_function = "";
  EXPECT_FALSE(CefMessageRouterRendererSide::Create(config));
}

TEST(MessageRouterTest, OwnNamesAndPendingCounts) {
  CefMessageRouterConfig config;
  config.js_query_function = "ask";
  config.js_cancel_function = "askCancel";
  CefRefPtr<RouterApp> app = new RouterApp(config);
  RecordingSink sink;
  RendererProcess process(app, &sink);
  process.Start();
  process.CreateBrowser(1);
  process.CreateFrame(1, 10, 0, "main", "");
  process.CreateFrame(1, 11, 10, "child", "");
  process.CreateContext(10);
  process.CreateContext(11);
  process.CreateBrowser(2);
  process.CreateFrame(2, 20, 0, "main", "");
  process.CreateContext(20);

  EXPECT_EQ(process.RunScript(10, u"typeof cefQuery + ' ' + typeof ask", "p.js")
                .value,
            u"undefined function");
  process.RunScript(10, u"ask({request: 'a'}); ask({request: 'b'})", "p.js");
  process.RunScript(11, u"ask({request: 'c', persistent: true})", "p.js");
  process.RunScript(20, u"ask({request: 'd'})", "p.js");
  ASSERT_EQ(sink.MessagesNamed("askMsg").size(), 4u);
  CefRefPtr<CefBrowser> browser = app->contexts[0]->GetBrowser();
  EXPECT_EQ(app->router->GetPendingCount(browser, nullptr), 3);
  EXPECT_EQ(app->router->GetPendingCount(browser, app->contexts[0]), 2);
  EXPECT_EQ(app->router->GetPendingCount(browser, app->contexts[1]), 1);

  EXPECT_EQ(process.RunScript(10, u"askCancel(2)", "p.js").value, u"true");
  ASSERT_EQ(sink.MessagesNamed("askCancelMsg").size(), 1u);
  EXPECT_EQ(app->router->GetPendingCount(browser, app->contexts[0]), 1);

  // Answers come back under the query name; cefQueryMsg isn't this router's.
  CefRefPtr<CefProcessMessage> answer = CefProcessMessage::Create("askMsg");
  answer->GetArgumentList()->SetInt(0, 2);
  answer->GetArgumentList()->SetInt(1, 3);
  answer->GetArgumentList()->SetBool(2, true);
  answer->GetArgumentList()->SetString(3, "r");
  EXPECT_FALSE(process.DeliverProcessMessage(
      1, 11, PID_BROWSER, CefProcessMessage::Create("cefQueryMsg")));
  // Only the browser process answers queries.
  EXPECT_TRUE(process.DeliverProcessMessage(1, 11, PID_RENDERER, answer));
  EXPECT_EQ(app->router->GetPendingCount(browser, app->contexts[1]), 1);
  EXPECT_TRUE(process.DeliverProcessMessage(1, 11, PID_BROWSER, answer));
  // A persistent query stays pending after a success.
  EXPECT_EQ(app->router->GetPendingCount(browser, app->contexts[1]), 1);
}

}  // namespace
}  // namespace cef_standin
