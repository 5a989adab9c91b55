// The simulated renderer process: its browsers, frames, contexts and
// events, and what leaves it.
#include "runtime/renderer/renderer_process.h"

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "include/cef_app.h"
#include "include/cef_render_process_handler.h"
#include "include/cef_urlrequest.h"
#include "testing/recording_sink.h"
#include "testing/renderer_fixture.h"

namespace cef_standin {
namespace {

// Logs every event it gets, and answers messages named "mine".
class LoggingApp : public CefApp, public CefRenderProcessHandler {
 public:
  void OnRegisterCustomSchemes(
      CefRawPtr<CefSchemeRegistrar> registrar) override {
    registrar->AddCustomScheme("client", 17);
    registrar->AddCustomScheme("client", 1);
  }
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  void OnWebKitInitialized() override { log.push_back("webkit"); }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDictionaryValue> extra_info) override {
    log.push_back("browser+ " + std::to_string(browser->GetIdentifier()));
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
    log.push_back("browser- " + std::to_string(browser->GetIdentifier()));
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    EXPECT_TRUE(frame->GetV8Context()->IsSame(context));
    EXPECT_TRUE(context->GetFrame()->GetIdentifier() == frame->GetIdentifier());
    log.push_back("context+ " + frame->GetName().ToString());
    contexts.push_back(context);
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    EXPECT_TRUE(context->IsValid());  // still usable during the event
    log.push_back("context- " + frame->GetName().ToString());
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    log.push_back(std::string("focus ") +
                  (frame ? frame->GetName().ToString() : "-") + " " +
                  (node ? node->GetElementTagName().ToString() +
                              (node->IsEditable() ? " editable" : "")
                        : "-"));
    if (node) nodes.push_back(node);
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    log.push_back("message " + message->GetName().ToString() + " " +
                  (frame ? frame->GetName().ToString() : "-"));
    received = message;
    return message->GetName() == CefString("mine");
  }

  std::vector<std::string> log;
  std::vector<CefRefPtr<CefV8Context>> contexts;
  std::vector<CefRefPtr<CefDOMNode>> nodes;  // kept past their callback
  CefRefPtr<CefProcessMessage> received;

  IMPLEMENT_REFCOUNTING(LoggingApp);
};

class RendererProcessTest : public ::testing::Test {
 protected:
  RendererProcessTest() : app_(new LoggingApp()), renderer_(app_) {
    EXPECT_TRUE(renderer_.AddBrowser(1, 10, "https://a/"));
    EXPECT_TRUE(process_.CreateFrame(1, 11, 10, "child", "https://a/c"));
    EXPECT_TRUE(process_.CreateFrame(1, 12, 11, "grandchild", "https://a/g"));
  }

  CefRefPtr<LoggingApp> app_;
  RendererFixture renderer_;
  RendererProcess& process_ = renderer_.process();  // what is tested
};

TEST_F(RendererProcessTest, StartRunsTheSubProcessStartUp) {
  EXPECT_TRUE(process_.has_render_process_handler());
  ASSERT_EQ(process_.registered_schemes().size(), 2u);
  EXPECT_TRUE(process_.registered_schemes()[0].accepted);
  EXPECT_EQ(process_.registered_schemes()[0].options, 17);
  EXPECT_FALSE(process_.registered_schemes()[1].accepted);
  EXPECT_EQ(app_->log, (std::vector<std::string>{"webkit", "browser+ 1"}));
}

TEST_F(RendererProcessTest, UnknownOrConflictingIdsChangeNothing) {
  EXPECT_FALSE(process_.CreateBrowser(1));
  EXPECT_FALSE(process_.CreateFrame(9, 20, 0, "x", ""));   // no browser
  EXPECT_FALSE(process_.CreateFrame(1, 10, 0, "x", ""));   // id taken
  EXPECT_FALSE(process_.CreateFrame(1, 20, 0, "x", ""));   // second main
  EXPECT_FALSE(process_.CreateFrame(1, 0, 10, "x", ""));   // id 0
  EXPECT_FALSE(process_.CreateFrame(1, -5, 10, "x", ""));  // not yet a frame
  EXPECT_FALSE(process_.CreateFrame(1, 20, 99, "x", ""));  // no parent
  ASSERT_TRUE(process_.CreateBrowser(2));
  EXPECT_FALSE(process_.CreateFrame(2, 20, 10, "x", ""));  // other browser
  EXPECT_FALSE(process_.CreateContext(99));
  EXPECT_FALSE(process_.ReleaseContext(10));  // no context
  EXPECT_FALSE(process_.DetachFrame(99));
  EXPECT_FALSE(process_.DestroyBrowser(9));
  EXPECT_FALSE(process_.ChangeFocus(9, std::nullopt, FocusedNode::kNone));
  EXPECT_FALSE(process_.ChangeFocus(2, 10, FocusedNode::kNone));
  EXPECT_FALSE(process_.DeliverProcessMessage(9, 10, PID_BROWSER,
                                              CefProcessMessage::Create("m")));
  EXPECT_FALSE(process_.DeliverProcessMessage(2, 10, PID_BROWSER,
                                              CefProcessMessage::Create("m")));
  EXPECT_FALSE(process_.RunScript(10, u"1", "x.js").ok);  // no context
  EXPECT_EQ(app_->log.size(), 3u);  // webkit, browser+ 1, browser+ 2
}

TEST_F(RendererProcessTest, FramesKnowTheirPlace) {
  ASSERT_TRUE(process_.CreateContext(11));
  CefRefPtr<CefFrame> child = app_->contexts[0]->GetFrame();
  CefRefPtr<CefBrowser> browser = child->GetBrowser();
  EXPECT_EQ(browser->GetIdentifier(), 1);
  EXPECT_EQ(browser->GetFrameCount(), 3u);
  EXPECT_EQ(browser->GetMainFrame()->GetName().ToString(), "main");
  EXPECT_TRUE(browser->GetMainFrame()->IsMain());
  EXPECT_FALSE(child->IsMain());
  EXPECT_EQ(child->GetParent()->GetIdentifier(), 10);
  EXPECT_EQ(child->GetURL().ToString(), "https://a/c");
  EXPECT_EQ(browser->GetFrame("grandchild")->GetIdentifier(), 12);
  EXPECT_EQ(browser->GetFrame(int64{11}), child);
  EXPECT_TRUE(app_->contexts[0]->GetBrowser()->IsSame(browser));
  // The lists hold the frames that exist, whatever the vector held before.
  std::vector<int64> ids = {99};
  browser->GetFrameIdentifiers(ids);
  EXPECT_EQ(ids, (std::vector<int64>{10, 11, 12}));
  std::vector<CefString> names = {"stale"};
  browser->GetFrameNames(names);
  EXPECT_EQ(names, (std::vector<CefString>{"main", "child", "grandchild"}));
  // The focused frame is the main frame until focus moves, and IsFocused
  // agrees with GetFocusedFrame.
  EXPECT_TRUE(browser->GetMainFrame()->IsFocused());
  ASSERT_TRUE(process_.ChangeFocus(1, 11, FocusedNode::kNone));
  EXPECT_EQ(browser->GetFocusedFrame(), child);
  EXPECT_TRUE(child->IsFocused());
  EXPECT_FALSE(browser->GetMainFrame()->IsFocused());
}

TEST_F(RendererProcessTest, ContextEventsFollowTheFrames) {
  ASSERT_TRUE(process_.CreateContext(10));
  ASSERT_TRUE(process_.CreateContext(11));
  ASSERT_TRUE(process_.CreateContext(12));
  ASSERT_TRUE(process_.CreateContext(10));  // a reload replaces the document
  // Detaching a frame takes its descendants along, innermost first.
  ASSERT_TRUE(process_.DetachFrame(11));
  ASSERT_TRUE(process_.DestroyBrowser(1));
  EXPECT_EQ(app_->log,
            (std::vector<std::string>{"webkit", "browser+ 1", "context+ main",
                                      "context+ child", "context+ grandchild",
                                      "context- main", "context+ main",
                                      "context- grandchild", "context- child",
                                      "context- main", "browser- 1"}));
  for (const auto& context : app_->contexts) EXPECT_FALSE(context->IsValid());
}

// Gives its render process handler's load handler, itself, when told to,
// and counts the times it is asked.
class LoadHandlerApp : public CefApp,
                       public CefRenderProcessHandler,
                       public CefLoadHandler {
 public:
  explicit LoadHandlerApp(bool gives) : gives_(gives) {}
  CefRefPtr<CefRenderProcessHandler> GetRenderProcessHandler() override {
    return this;
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override {
    ++asked;
    return gives_ ? this : nullptr;
  }

  int asked = 0;

 private:
  const bool gives_;
  IMPLEMENT_REFCOUNTING(LoadHandlerApp);
};

// As CEF does, the renderer asks for the load handler as each document
// loads; a handler given gets no load events, and the stand-in says so once.
TEST(RendererProcessLoadHandlerTest, AskedForEachDocumentNoEventsSaidOnce) {
  for (const bool gives : {false, true}) {
    SCOPED_TRACE(gives ? "a load handler" : "none");
    CefRefPtr<LoadHandlerApp> app = new LoadHandlerApp(gives);
    RendererFixture renderer(app);
    ASSERT_TRUE(renderer.AddBrowser(1, 10, "https://a/"));
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(renderer.process().CreateContext(10));
    EXPECT_TRUE(renderer.process().CreateContext(10));  // a reload
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(app->asked, 2);
    EXPECT_EQ(errors, gives ? "cef stand-in: the renderer's load handler gets "
                              "no load events (OnLoadStart, OnLoadEnd, "
                              "OnLoadingStateChange, OnLoadError) from the "
                              "stand-in\n"
                            : "");
  }
}

TEST_F(RendererProcessTest, SentMessagesReachTheSinkWithTheirFrame) {
  ASSERT_TRUE(process_.CreateContext(11));
  CefRefPtr<CefFrame> child = app_->contexts[0]->GetFrame();
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("hello");
  message->GetArgumentList()->SetInt(0, 5);
  child->SendProcessMessage(PID_BROWSER, message);
  ASSERT_EQ(renderer_.sink().messages().size(), 1u);
  EXPECT_EQ(renderer_.sink().messages()[0].browser_id, 1);
  EXPECT_EQ(renderer_.sink().messages()[0].frame_id, 11);
  EXPECT_EQ(renderer_.sink().messages()[0].name, "hello");
  EXPECT_EQ(renderer_.sink().messages()[0].args, (Entries{Entry::Int(5)}));
  // As CEF documents, its contents went and the sender's reference is
  // invalid: it can't be read, copied or sent again.
  EXPECT_FALSE(message->IsValid());
  EXPECT_FALSE(message->GetArgumentList());
  EXPECT_FALSE(message->Copy());

  // A renderer talks to the browser process only; a detached frame drops.
  ::testing::internal::CaptureStderr();
  child->SendProcessMessage(PID_BROWSER, message);
  child->SendProcessMessage(PID_RENDERER, CefProcessMessage::Create("loop"));
  ASSERT_TRUE(process_.DetachFrame(11));
  EXPECT_FALSE(child->IsValid());
  child->SendProcessMessage(PID_BROWSER, CefProcessMessage::Create("late"));
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("dropped process message \"loop\""), std::string::npos);
  EXPECT_NE(errors.find("frame 11 (\"child\") was given a process message "
                        "that is no longer valid"),
            std::string::npos);
  EXPECT_NE(errors.find("frame 11 (\"child\") is detached; dropped process "
                        "message \"late\""),
            std::string::npos);
  EXPECT_EQ(renderer_.sink().messages().size(), 1u);
}

TEST_F(RendererProcessTest, ScriptOutputReachesTheSink) {
  ASSERT_TRUE(process_.CreateContext(10));
  ScriptResult result =
      process_.RunScript(10, u"console.log('a', 1); 6 * 7", "page.js");
  EXPECT_TRUE(result.ok);
  EXPECT_EQ(result.value, u"42");
  ASSERT_EQ(renderer_.sink().console().size(), 1u);
  EXPECT_EQ(renderer_.sink().console()[0].text, u"a 1");
  EXPECT_EQ(renderer_.sink().console()[0].frame_id, 10);

  result = process_.RunScript(10, u"throw new Error('oops')", "page.js");
  EXPECT_FALSE(result.ok);
  EXPECT_EQ(result.exception, u"Error: oops");
  ASSERT_EQ(renderer_.sink().exceptions().size(), 1u);
  EXPECT_EQ(renderer_.sink().exceptions()[0].message, u"Error: oops");
  EXPECT_EQ(renderer_.sink().exceptions()[0].browser_id, 1);

  // ExecuteJavaScript runs in the frame's own context.
  app_->contexts[0]->GetFrame()->ExecuteJavaScript("console.log(typeof window)",
                                                   "x.js", 1);
  EXPECT_EQ(renderer_.sink().console().back().text, u"object");
}

TEST_F(RendererProcessTest, FocusAndMessagesReachTheHandler) {
  ASSERT_TRUE(process_.ChangeFocus(1, 11, FocusedNode::kEditable));
  ASSERT_TRUE(process_.ChangeFocus(1, std::nullopt, FocusedNode::kNonEditable));
  ASSERT_TRUE(process_.ChangeFocus(1, 10, FocusedNode::kNone));
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("mine");
  EXPECT_TRUE(process_.DeliverProcessMessage(1, 12, PID_BROWSER, message));
  EXPECT_TRUE(app_->received->IsReadOnly());
  EXPECT_EQ(
      std::vector<std::string>(app_->log.begin() + 2, app_->log.end()),
      (std::vector<std::string>{"focus child INPUT editable", "focus - BUTTON",
                                "focus main -", "message mine grandchild"}));
}

TEST_F(RendererProcessTest, FocusedNodesAreValidDuringTheirCallbackOnly) {
  ASSERT_TRUE(process_.ChangeFocus(1, 11, FocusedNode::kEditable));
  ASSERT_EQ(app_->nodes.size(), 1u);
  CefRefPtr<CefDOMNode> node = app_->nodes[0];
  ::testing::internal::CaptureStderr();
  EXPECT_FALSE(node->IsEditable());
  EXPECT_EQ(node->GetType(), DOM_NODE_TYPE_UNSUPPORTED);
  EXPECT_FALSE(node->IsSame(node));
  EXPECT_TRUE(node->GetElementTagName().empty());
  const std::string errors = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(errors.find("CefDOMNode::IsEditable on a node whose "
                        "OnFocusedNodeChanged has returned"),
            std::string::npos);
  EXPECT_NE(errors.find("CefDOMNode::GetElementTagName on a node"),
            std::string::npos);
}

// What the simulated renderer cannot do says so, naming the method, and
// returns CEF's failure value.
TEST_F(RendererProcessTest, WhatItCannotDoFailsLoudly) {
  ASSERT_TRUE(process_.CreateContext(10));
  CefRefPtr<CefFrame> frame = app_->contexts[0]->GetFrame();
  CefRefPtr<CefBrowser> browser = frame->GetBrowser();
  struct Case {
    const char* line;             // expected on stderr
    std::function<bool()> fails;  // calls the method; true on its failure
  };
  const Case kCases[] = {
      {"CefBrowser::GetHost can only be called in the browser process",
       [&] { return browser->GetHost() == nullptr; }},
      {"CefBrowser::CanGoBack is not implemented",
       [&] { return !browser->CanGoBack(); }},
      {"CefBrowser::Reload is not implemented",
       [&] { return browser->Reload(), true; }},
      {"CefBrowser::IsLoading is not implemented",
       [&] { return !browser->IsLoading(); }},
      {"CefFrame::ViewSource can only be called in the browser process",
       [&] { return frame->ViewSource(), true; }},
      {"CefFrame::LoadURL is not implemented",
       [&] { return frame->LoadURL("https://b/"), true; }},
      {"CefFrame::VisitDOM is not implemented",
       [&] { return frame->VisitDOM(nullptr), true; }},
      {"CefFrame::CreateURLRequest is not implemented",
       [&] { return frame->CreateURLRequest(nullptr, nullptr) == nullptr; }},
  };
  for (const Case& c : kCases) {
    ::testing::internal::CaptureStderr();
    EXPECT_TRUE(c.fails()) << c.line;
    const std::string errors = ::testing::internal::GetCapturedStderr();
    EXPECT_EQ(errors, std::string("cef stand-in: ") + c.line + "\n");
  }
  // Nothing of it reached the page or the handler.
  EXPECT_EQ(frame->GetURL().ToString(), "https://a/");
  EXPECT_TRUE(renderer_.sink().messages().empty());
}

}  // namespace
}  // namespace cef_standin
