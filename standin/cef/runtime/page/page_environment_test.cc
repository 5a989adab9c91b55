// The page environment inside the simulated renderer: the DOM made only
// when a page touches it, timers that go with their context, and the
// lifetime of the nodes that focus changes pass.
#include "runtime/page/page_environment.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/renderer_fixture.h"

namespace cef_standin {
namespace {

// Keeps the nodes of focus changes past their callback.
class FocusApp : public CefApp, public CefRenderProcessHandler {
 public:
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    log.push_back(node ? node->GetElementTagName().ToString() + " " +
                             node->GetFormControlElementType().ToString() +
                             (node->IsEditable() ? " editable" : "")
                       : "none");
    if (node) nodes.push_back(node);
  }

  std::vector<std::string> log;
  std::vector<CefRefPtr<CefDOMNode>> nodes;

  IMPLEMENT_REFCOUNTING(FocusApp);
};

class PageRuntimeTest : public ::testing::Test {
 protected:
  PageRuntimeTest() : app_(new FocusApp()), renderer_(app_) {
    EXPECT_TRUE(renderer_.AddBrowser(1, 10, "https://a.test/"));
    EXPECT_TRUE(renderer_.process().CreateContext(10));
  }

  CefRefPtr<FocusApp> app_;
  RendererFixture renderer_;
};

constexpr char kIsLazy[] =
    "typeof Object.getOwnPropertyDescriptor(globalThis, 'document').get";

TEST_F(PageRuntimeTest, TheDomIsMadeOnlyWhenThePageTouchesIt) {
  // Timers and the clock are there at once; the document is a getter that
  // has not run.
  EXPECT_EQ(renderer_.Run(10, "typeof setTimeout + typeof performance.now"),
            "functionfunction");
  EXPECT_EQ(renderer_.Run(10, kIsLazy), "function");
  EXPECT_EQ(renderer_.Run(10, "typeof Node"), "function");
  EXPECT_EQ(renderer_.Run(10, kIsLazy), "undefined");
  EXPECT_EQ(renderer_.Run(10, "document.URL + ' ' + document.readyState"),
            "https://a.test/ complete");
  // Another context of the renderer still has none.
  ASSERT_TRUE(
      renderer_.process().CreateFrame(1, 11, 10, "child", "about:blank"));
  ASSERT_TRUE(renderer_.process().CreateContext(11));
  EXPECT_EQ(renderer_.Run(11, kIsLazy), "function");
}

TEST_F(PageRuntimeTest, ReleasedContextsTakeTheirTimersWithThem) {
  renderer_.Run(10, "setTimeout(() => cef_execute_command('late'), 5)");
  EXPECT_TRUE(renderer_.process().has_timers());
  ASSERT_TRUE(renderer_.process().ReleaseContext(10));
  EXPECT_FALSE(renderer_.process().has_timers());
  EXPECT_FALSE(renderer_.process().AdvanceClock());
  EXPECT_TRUE(renderer_.sink().console().empty());
}

TEST_F(PageRuntimeTest, NodesAreOverTheElementAndValidOnlyInTheirCallback) {
  renderer_.Run(
      10,
      "document.body.innerHTML = '<input type=search><select></select>';"
      "document.querySelector('input').focus();"
      "document.querySelector('select').focus();"
      "document.querySelector('select').blur();");
  EXPECT_EQ(app_->log, (std::vector<std::string>{"INPUT search editable",
                                                 "SELECT select-one", "none"}));
  ASSERT_EQ(app_->nodes.size(), 2u);
  // Kept past the callback: every method fails loudly.
  testing::internal::CaptureStderr();
  EXPECT_FALSE(app_->nodes[0]->IsEditable());
  EXPECT_NE(testing::internal::GetCapturedStderr().find(
                "CefDOMNode::IsEditable on a node whose callback has returned"),
            std::string::npos);
}

}  // namespace
}  // namespace cef_standin
