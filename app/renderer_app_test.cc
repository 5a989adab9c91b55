#include "app/renderer_app.h"

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "include/cef_process_message.h"
#include "include/cef_values.h"
#include "renderer/query_router_delegate.h"
#include "testing/fake_renderer_objects.h"

namespace pellucid {
namespace {

using cef_standin::FakeBrowser;
using cef_standin::FakeDOMNode;
using cef_standin::FakeFrame;
using cef_standin::FakeV8Context;
using cef_standin::FakeV8Exception;
using cef_standin::FakeV8StackTrace;

class TestLoadHandler : public CefLoadHandler {
 private:
  IMPLEMENT_REFCOUNTING(TestLoadHandler);
};

// What one delegate call received: the operation, the delegate that got it
// and every argument (raw pointers, or the source process).
struct Call {
  std::string operation;
  const void* delegate = nullptr;
  std::vector<const void*> arguments;
  int source_process = -1;
};

// A delegate that records every call in a log shared with its siblings,
// answers GetLoadHandler and OnProcessMessageReceived as told, and can run
// a check from inside OnContextCreated, OnContextReleased or its destructor.
class RecordingDelegate : public RendererDelegate {
 public:
  explicit RecordingDelegate(std::vector<Call>* log) : log_(log) {}

  CefRefPtr<CefLoadHandler> load_handler;
  bool handles_messages = false;
  std::function<void()> on_context_created;
  std::function<void()> on_context_released;
  std::function<void()> on_destroyed;

  void OnWebKitInitialized() override { Record("OnWebKitInitialized", {}); }
  void OnBrowserCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefDictionaryValue> extra_info) override {
    Record("OnBrowserCreated", {browser.get(), extra_info.get()});
  }
  void OnBrowserDestroyed(CefRefPtr<CefBrowser> browser) override {
    Record("OnBrowserDestroyed", {browser.get()});
  }
  CefRefPtr<CefLoadHandler> GetLoadHandler() override {
    Record("GetLoadHandler", {});
    return load_handler;
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    Record("OnContextCreated", {browser.get(), frame.get(), context.get()});
    if (on_context_created) on_context_created();
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    Record("OnContextReleased", {browser.get(), frame.get(), context.get()});
    if (on_context_released) on_context_released();
  }
  void OnUncaughtException(CefRefPtr<CefBrowser> browser,
                           CefRefPtr<CefFrame> frame,
                           CefRefPtr<CefV8Context> context,
                           CefRefPtr<CefV8Exception> exception,
                           CefRefPtr<CefV8StackTrace> stack_trace) override {
    Record("OnUncaughtException", {browser.get(), frame.get(), context.get(),
                                   exception.get(), stack_trace.get()});
  }
  void OnFocusedNodeChanged(CefRefPtr<CefBrowser> browser,
                            CefRefPtr<CefFrame> frame,
                            CefRefPtr<CefDOMNode> node) override {
    Record("OnFocusedNodeChanged", {browser.get(), frame.get(), node.get()});
  }
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    Record("OnProcessMessageReceived",
           {browser.get(), frame.get(), message.get()});
    log_->back().source_process = source_process;
    return handles_messages;
  }

 private:
  ~RecordingDelegate() override {
    if (on_destroyed) on_destroyed();
  }

  void Record(const char* operation, std::vector<const void*> arguments) {
    Call call;
    call.operation = operation;
    call.delegate = this;
    call.arguments = std::move(arguments);
    log_->push_back(call);
  }

  std::vector<Call>* log_;

  IMPLEMENT_REFCOUNTING(RecordingDelegate);
};

// The arguments of every operation, non-empty, and the calls that deliver
// them.
struct Arguments {
  CefRefPtr<CefBrowser> browser = new FakeBrowser();
  CefRefPtr<FakeFrame> frame = new FakeFrame();
  CefRefPtr<CefV8Context> context = new FakeV8Context();
  CefRefPtr<CefDictionaryValue> extra_info = CefDictionaryValue::Create();
  CefRefPtr<CefV8Exception> exception = new FakeV8Exception();
  CefRefPtr<CefV8StackTrace> stack_trace = new FakeV8StackTrace();
  CefRefPtr<CefDOMNode> node = new FakeDOMNode(false);
  CefRefPtr<CefProcessMessage> message = CefProcessMessage::Create("test");
};

struct Operation {
  const char* name;
  // Calls the operation on `app` and gives the pointers every delegate is to
  // receive.
  std::function<std::vector<const void*>(RendererApp*, const Arguments&)>
      deliver;
};

const std::vector<Operation>& AllOperations() {
  static const auto* const operations = new std::vector<Operation>{
      {"OnWebKitInitialized",
       [](RendererApp* app, const Arguments&) {
         app->OnWebKitInitialized();
         return std::vector<const void*>{};
       }},
      {"OnBrowserCreated",
       [](RendererApp* app, const Arguments& a) {
         app->OnBrowserCreated(a.browser, a.extra_info);
         return std::vector<const void*>{a.browser.get(), a.extra_info.get()};
       }},
      {"OnBrowserDestroyed",
       [](RendererApp* app, const Arguments& a) {
         app->OnBrowserDestroyed(a.browser);
         return std::vector<const void*>{a.browser.get()};
       }},
      {"GetLoadHandler",
       [](RendererApp* app, const Arguments&) {
         EXPECT_FALSE(app->GetLoadHandler());
         return std::vector<const void*>{};
       }},
      // No context: a real one would need the script engine, and the
      // registration tests below show when the bridge handler is called.
      {"OnContextCreated",
       [](RendererApp* app, const Arguments& a) {
         app->OnContextCreated(a.browser, a.frame, nullptr);
         return std::vector<const void*>{a.browser.get(), a.frame.get(),
                                         nullptr};
       }},
      {"OnContextReleased",
       [](RendererApp* app, const Arguments& a) {
         app->OnContextReleased(a.browser, a.frame, a.context);
         return std::vector<const void*>{a.browser.get(), a.frame.get(),
                                         a.context.get()};
       }},
      {"OnUncaughtException",
       [](RendererApp* app, const Arguments& a) {
         app->OnUncaughtException(a.browser, a.frame, a.context, a.exception,
                                  a.stack_trace);
         return std::vector<const void*>{a.browser.get(), a.frame.get(),
                                         a.context.get(), a.exception.get(),
                                         a.stack_trace.get()};
       }},
      {"OnFocusedNodeChanged",
       [](RendererApp* app, const Arguments& a) {
         app->OnFocusedNodeChanged(a.browser, a.frame, a.node);
         return std::vector<const void*>{a.browser.get(), a.frame.get(),
                                         a.node.get()};
       }},
      {"OnProcessMessageReceived",
       [](RendererApp* app, const Arguments& a) {
         EXPECT_FALSE(app->OnProcessMessageReceived(a.browser, a.frame,
                                                    PID_BROWSER, a.message));
         return std::vector<const void*>{a.browser.get(), a.frame.get(),
                                         a.message.get()};
       }},
  };
  return *operations;
}

// `count` recording delegates over `log`, and the same delegates in
// ascending address order.
struct Delegates {
  RendererDelegateSet set;
  std::vector<CefRefPtr<RecordingDelegate>> by_address;
};

Delegates MakeDelegates(int count, std::vector<Call>* log) {
  Delegates delegates;
  for (int i = 0; i < count; ++i) {
    CefRefPtr<RecordingDelegate> delegate = new RecordingDelegate(log);
    delegates.set.insert(delegate);
    delegates.by_address.push_back(delegate);
  }
  std::sort(delegates.by_address.begin(), delegates.by_address.end(),
            [](const auto& a, const auto& b) {
              return std::less<const void*>()(a.get(), b.get());
            });
  return delegates;
}

class RendererAppDispatchTest : public testing::TestWithParam<int> {};

// Every operation reaches every delegate once, in ascending address order,
// with the callback's own arguments unchanged.
TEST_P(RendererAppDispatchTest, WalksEveryDelegateInAddressOrder) {
  const int delegate_count = GetParam();
  for (const Operation& operation : AllOperations()) {
    SCOPED_TRACE(operation.name);
    std::vector<Call> log;
    Delegates delegates = MakeDelegates(delegate_count, &log);
    CefRefPtr<RendererApp> app = RendererApp::CreateForTesting(delegates.set);
    Arguments arguments;

    const std::vector<const void*> expected =
        operation.deliver(app.get(), arguments);

    ASSERT_EQ(log.size(), static_cast<size_t>(delegate_count));
    for (int i = 0; i < delegate_count; ++i) {
      EXPECT_EQ(log[i].operation, operation.name);
      EXPECT_EQ(log[i].delegate, delegates.by_address[i].get());
      EXPECT_EQ(log[i].arguments, expected);
    }
    // Dispatch itself sends nothing.
    EXPECT_TRUE(arguments.frame->sent().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(DelegateCounts, RendererAppDispatchTest,
                         testing::Values(0, 1, 2),
                         [](const testing::TestParamInfo<int>& info) {
                           return std::to_string(info.param) + "Delegates";
                         });

TEST(RendererAppDispatchTest, EmptyReferencesAndSourceProcessPassUnchanged) {
  std::vector<Call> log;
  Delegates delegates = MakeDelegates(2, &log);
  CefRefPtr<RendererApp> app = RendererApp::CreateForTesting(delegates.set);
  Arguments arguments;

  app->OnFocusedNodeChanged(arguments.browser, nullptr, nullptr);
  app->OnUncaughtException(nullptr, nullptr, nullptr, nullptr, nullptr);
  app->OnBrowserCreated(arguments.browser, nullptr);
  app->OnProcessMessageReceived(nullptr, nullptr, PID_RENDERER,
                                arguments.message);

  ASSERT_EQ(log.size(), 8u);
  const std::vector<const void*> focus = {arguments.browser.get(), nullptr,
                                          nullptr};
  const std::vector<const void*> exception(5, nullptr);
  const std::vector<const void*> created = {arguments.browser.get(), nullptr};
  const std::vector<const void*> message = {nullptr, nullptr,
                                            arguments.message.get()};
  for (int i = 0; i < 2; ++i) {
    EXPECT_EQ(log[i].arguments, focus);
    EXPECT_EQ(log[2 + i].arguments, exception);
    EXPECT_EQ(log[4 + i].arguments, created);
    EXPECT_EQ(log[6 + i].arguments, message);
    EXPECT_EQ(log[6 + i].source_process, PID_RENDERER);
  }
}

TEST(RendererAppDispatchTest, FirstDelegateThatHandlesAMessageStopsTheWalk) {
  struct Case {
    const char* name;
    bool first_handles;
    bool second_handles;
    size_t expected_calls;
    bool expected_result;
  };
  const Case kCases[] = {
      {"both handle: only the lower address is asked", true, true, 1, true},
      {"the first declines: the second is asked", false, true, 2, true},
      {"neither handles", false, false, 2, false},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Call> log;
    Delegates delegates = MakeDelegates(2, &log);
    delegates.by_address[0]->handles_messages = c.first_handles;
    delegates.by_address[1]->handles_messages = c.second_handles;
    CefRefPtr<RendererApp> app = RendererApp::CreateForTesting(delegates.set);
    Arguments arguments;

    EXPECT_EQ(app->OnProcessMessageReceived(arguments.browser, arguments.frame,
                                            PID_BROWSER, arguments.message),
              c.expected_result);
    ASSERT_EQ(log.size(), c.expected_calls);
    for (size_t i = 0; i < log.size(); ++i)
      EXPECT_EQ(log[i].delegate, delegates.by_address[i].get());
  }
}

TEST(RendererAppDispatchTest, FirstNonEmptyLoadHandlerStopsTheWalk) {
  CefRefPtr<CefLoadHandler> first_handler = new TestLoadHandler();
  CefRefPtr<CefLoadHandler> second_handler = new TestLoadHandler();
  struct Case {
    const char* name;
    CefRefPtr<CefLoadHandler> first;
    CefRefPtr<CefLoadHandler> second;
    size_t expected_calls;
    CefLoadHandler* expected;
  };
  const Case kCases[] = {
      {"both answer: the lower address wins", first_handler, second_handler, 1,
       first_handler.get()},
      {"the first has none: the second answers", nullptr, second_handler, 2,
       second_handler.get()},
      {"neither has one", nullptr, nullptr, 2, nullptr},
  };
  for (const Case& c : kCases) {
    SCOPED_TRACE(c.name);
    std::vector<Call> log;
    Delegates delegates = MakeDelegates(2, &log);
    delegates.by_address[0]->load_handler = c.first;
    delegates.by_address[1]->load_handler = c.second;
    CefRefPtr<RendererApp> app = RendererApp::CreateForTesting(delegates.set);

    EXPECT_EQ(app->GetLoadHandler().get(), c.expected);
    ASSERT_EQ(log.size(), c.expected_calls);
    for (size_t i = 0; i < log.size(); ++i)
      EXPECT_EQ(log[i].delegate, delegates.by_address[i].get());
  }
}

TEST(RendererAppDispatchTest, TheBridgeHandlerFollowsTheDelegates) {
  std::vector<Call> log;
  Delegates delegates = MakeDelegates(2, &log);
  Arguments arguments;
  std::vector<CefFrame*> frames_seen_by_delegates;
  CefRefPtr<RendererApp> app;
  for (const auto& delegate : delegates.by_address) {
    delegate->on_context_created = [&] {
      frames_seen_by_delegates.push_back(
          app->bridge_handler_for_testing()->stored_frame_for_testing());
    };
    delegate->on_context_released = delegate->on_context_created;
  }
  app = RendererApp::CreateForTesting(delegates.set);

  app->OnContextCreated(arguments.browser, arguments.frame, arguments.context);

  // While the delegates ran, the bridge handler had not been told yet.
  EXPECT_EQ(frames_seen_by_delegates,
            (std::vector<CefFrame*>{nullptr, nullptr}));
  ScriptBridgeHandler* handler = app->bridge_handler_for_testing();
  EXPECT_EQ(handler->stored_browser_for_testing(), arguments.browser.get());
  EXPECT_EQ(handler->stored_frame_for_testing(), arguments.frame.get());
  EXPECT_EQ(handler->stored_context_for_testing(), arguments.context.get());

  // The release of another context changes nothing for the handler.
  CefRefPtr<CefFrame> other_frame = new FakeFrame();
  app->OnContextReleased(arguments.browser, other_frame, new FakeV8Context());
  EXPECT_EQ(handler->stored_frame_for_testing(), arguments.frame.get());

  // The stored one's release reaches the delegates first; then the handler
  // lets go of what it stored.
  frames_seen_by_delegates.clear();
  app->OnContextReleased(arguments.browser, arguments.frame, arguments.context);
  EXPECT_EQ(
      frames_seen_by_delegates,
      (std::vector<CefFrame*>{arguments.frame.get(), arguments.frame.get()}));
  EXPECT_EQ(handler->stored_browser_for_testing(), nullptr);
  EXPECT_EQ(handler->stored_frame_for_testing(), nullptr);
  EXPECT_EQ(handler->stored_context_for_testing(), nullptr);
}

TEST(RendererAppDispatchTest, EmptySetStillRegistersTheBridge) {
  CefRefPtr<RendererApp> app =
      RendererApp::CreateForTesting(RendererDelegateSet());
  Arguments arguments;

  app->OnContextCreated(arguments.browser, arguments.frame, nullptr);

  EXPECT_EQ(app->bridge_handler_for_testing()->stored_frame_for_testing(),
            arguments.frame.get());
}

TEST(RendererAppTest, ProductAppHoldsOneQueryRouterDelegateAndAHandler) {
  RendererApp* raw = new RendererApp();
  EXPECT_FALSE(raw->HasAtLeastOneRef());
  CefRefPtr<RendererApp> app = raw;

  ASSERT_EQ(app->delegates_for_testing().size(), 1u);
  EXPECT_NE(dynamic_cast<QueryRouterDelegate*>(
                app->delegates_for_testing().begin()->get()),
            nullptr);
  EXPECT_NE(app->bridge_handler_for_testing(), nullptr);
  EXPECT_FALSE(app->GetLoadHandler());
}

TEST(RendererAppTest, ReferenceCounts) {
  RendererApp* raw = new RendererApp();
  EXPECT_FALSE(raw->HasAtLeastOneRef());
  EXPECT_FALSE(raw->HasOneRef());

  CefRefPtr<RendererApp> first = raw;
  EXPECT_TRUE(raw->HasOneRef());
  {
    CefRefPtr<CefApp> second = first;
    EXPECT_FALSE(raw->HasOneRef());
    EXPECT_TRUE(raw->HasAtLeastOneRef());
  }
  EXPECT_TRUE(raw->HasOneRef());
}

TEST(RendererAppTest, RenderProcessHandlerIsTheAppItself) {
  CefRefPtr<RendererApp> app = new RendererApp();
  CefApp* as_app = app.get();

  CefRefPtr<CefRenderProcessHandler> handler =
      as_app->GetRenderProcessHandler();

  EXPECT_EQ(handler.get(), static_cast<CefRenderProcessHandler*>(app.get()));
  EXPECT_FALSE(app->HasOneRef());  // the handler reference is a new one
  handler = nullptr;
  EXPECT_TRUE(app->HasOneRef());
}

TEST(RendererAppTest, ReleasesTheBridgeHandlerBeforeTheDelegates) {
  std::vector<Call> log;
  Delegates delegates = MakeDelegates(2, &log);
  CefRefPtr<RendererApp> app = RendererApp::CreateForTesting(delegates.set);
  CefRefPtr<ScriptBridgeHandler> handler = app->bridge_handler_for_testing();
  std::vector<bool> handler_released_when_destroyed;
  for (const auto& delegate : delegates.by_address) {
    delegate->on_destroyed = [&] {
      handler_released_when_destroyed.push_back(handler->HasOneRef());
    };
  }
  delegates = Delegates();  // the app now holds the only references

  app = nullptr;

  EXPECT_EQ(handler_released_when_destroyed, (std::vector<bool>{true, true}));
  EXPECT_TRUE(handler->HasOneRef());
}

}  // namespace
}  // namespace pellucid
