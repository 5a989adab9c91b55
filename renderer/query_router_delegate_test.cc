// The query router and the focus notification with real script, in a
// renderer of libcef.so reached through CEF's C API.
#include "renderer/query_router_delegate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string>
#include <vector>

#include "app/renderer_app.h"
#include "include/cef_shared_process_message_builder.h"
#include "messages/host_messages.h"
#include "testing/libcef_renderer.h"

namespace pellucid {
namespace {

using cef_standin::Entries;
using cef_standin::Entry;
using cef_standin::LibcefRenderer;
using cef_standin::SentMessage;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kChildFrame = 11;
constexpr int kOtherBrowser = 2;
constexpr int64_t kOtherMainFrame = 20;
constexpr int kFramelessBrowser = 3;

constexpr char kQueryMessage[] = "cefQueryMsg";
constexpr char kCancelMessage[] = "cefQueryCancelMsg";

class RouterDelegateTest : public ::testing::Test {
 protected:
  RouterDelegateTest() : renderer_(new RendererApp(), LibcefRenderer::kRecord) {
    renderer_.AddBrowser(kBrowser, kMainFrame, "https://page/");
    renderer_.AddFrame(kBrowser, kChildFrame, kMainFrame, "child",
                       "https://page/child");
    // The router numbers a context when it first queries.
    renderer_.Reload(kMainFrame);
    renderer_.Reload(kChildFrame);
    renderer_.AddBrowser(kOtherBrowser, kOtherMainFrame, "https://other/");
    renderer_.AddBrowser(kFramelessBrowser);
  }

  // An answer from the browser side of the router.
  bool Answer(int context_id, int request_id, bool success, int code,
              const std::string& text, int browser = kBrowser,
              int64_t frame = kMainFrame) {
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(kQueryMessage);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    args->SetInt(0, context_id);
    args->SetInt(1, request_id);
    args->SetBool(2, success);
    if (success) {
      args->SetString(3, text);
    } else {
      args->SetInt(3, code);
      args->SetString(4, text);
    }
    return renderer_.DeliverMessage(browser, frame, PID_BROWSER, message);
  }

  // Page script that records every callback in `got`.
  static std::string Query(const std::string& request,
                           bool persistent = false) {
    return "cefQuery({request: '" + request +
           "', persistent: " + (persistent ? "true" : "false") +
           ", onSuccess: r => got.push('ok:' + r),"
           " onFailure: (c, m) => got.push('fail:' + c + ':' + m)})";
  }

  LibcefRenderer renderer_;
};

TEST_F(RouterDelegateTest, QuerySucceeds) {
  EXPECT_EQ(renderer_.Run(kMainFrame, "var got = []; " + Query("ping")), "1");
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  const SentMessage& query = renderer_.output().messages()[0];
  EXPECT_EQ(query.name, kQueryMessage);
  EXPECT_EQ(query.frame_id, kMainFrame);
  EXPECT_EQ(query.args, (Entries{Entry::Int(1), Entry::Int(1),
                                 Entry::String(u"ping"), Entry::Bool(false)}));

  EXPECT_TRUE(Answer(1, 1, true, 0, "pong"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:pong");
  // The query has ended: a second answer is the router's, and is dropped.
  EXPECT_TRUE(Answer(1, 1, true, 0, "again"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:pong");
}

TEST_F(RouterDelegateTest, QueryFails) {
  renderer_.Run(kMainFrame, "var got = []; " + Query("ping"));
  EXPECT_TRUE(Answer(1, 1, false, -1, "no handler for this request"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"),
            "fail:-1:no handler for this request");
  EXPECT_TRUE(Answer(1, 1, false, -2, "later"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.length"), "1");
}

TEST_F(RouterDelegateTest, PersistentQueryTakesAnswersUntilItFails) {
  EXPECT_EQ(renderer_.Run(kMainFrame, "var got = []; " + Query("watch", true)),
            "1");
  EXPECT_EQ(renderer_.output().messages()[0].args[3], Entry::Bool(true));
  EXPECT_TRUE(Answer(1, 1, true, 0, "first"));
  EXPECT_TRUE(Answer(1, 1, true, 0, "second"));
  EXPECT_TRUE(Answer(1, 1, false, 7, "gone"));
  EXPECT_TRUE(Answer(1, 1, true, 0, "too late"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"),
            "ok:first,ok:second,fail:7:gone");
}

TEST_F(RouterDelegateTest, CallbacksRunInTheQuerysContextWithPromises) {
  // Request 1 of the first context to query: context 1.
  renderer_.Run(kChildFrame, "var got = []; " + Query("a"));
  EXPECT_TRUE(Answer(1, 1, true, 0, "b", kBrowser, kChildFrame));
  EXPECT_EQ(renderer_.Run(kChildFrame, "got.join()"), "ok:b");
  EXPECT_EQ(renderer_.Run(kMainFrame, "typeof got"), "undefined");

  // A callback's promise jobs run before delivery returns.
  renderer_.Run(kMainFrame,
                "cefQuery({request: 'p', onSuccess: r =>"
                " Promise.resolve(r).then(v => console.log('resolved', v))})");
  EXPECT_TRUE(Answer(2, 2, true, 0, "done"));
  ASSERT_EQ(renderer_.output().console().size(), 1u);
  EXPECT_EQ(renderer_.output().console()[0].text, u"resolved done");
  EXPECT_EQ(renderer_.output().console()[0].frame_id, kMainFrame);
}

TEST_F(RouterDelegateTest, IdsCountContextsAndRequestsOfTheProcess) {
  EXPECT_EQ(renderer_.Run(kMainFrame, "cefQuery({request: 'x'})"), "1");
  EXPECT_EQ(renderer_.Run(kChildFrame, "cefQuery({request: 'y'})"), "2");
  EXPECT_EQ(renderer_.Run(kMainFrame, "cefQuery({request: 'z'})"), "3");
  renderer_.Reload(kOtherMainFrame);
  EXPECT_EQ(renderer_.Run(kOtherMainFrame, "cefQuery({request: 'w'})"), "4");
  const std::vector<SentMessage> queries =
      renderer_.output().MessagesNamed(kQueryMessage);
  ASSERT_EQ(queries.size(), 4u);
  EXPECT_EQ(queries[1].args[0], Entry::Int(2));
  EXPECT_EQ(queries[1].frame_id, kChildFrame);
  EXPECT_EQ(queries[3].args[0], Entry::Int(3));
  EXPECT_EQ(queries[3].browser_id, kOtherBrowser);
}

TEST_F(RouterDelegateTest, CancelEndsOnlyAPendingQueryOfTheSameContext) {
  renderer_.Run(kMainFrame, "var got = []; var id = " + Query("slow"));
  EXPECT_EQ(renderer_.Run(kChildFrame, "cefQueryCancel(1)"), "false");
  EXPECT_EQ(renderer_.Run(kMainFrame, "cefQueryCancel(99)"), "false");
  EXPECT_EQ(renderer_.output().MessagesNamed(kCancelMessage).size(), 0u);
  EXPECT_EQ(renderer_.Run(kMainFrame, "cefQueryCancel(id)"), "true");
  EXPECT_EQ(renderer_.Run(kMainFrame, "cefQueryCancel(id)"), "false");
  const std::vector<SentMessage> cancels =
      renderer_.output().MessagesNamed(kCancelMessage);
  ASSERT_EQ(cancels.size(), 1u);
  EXPECT_EQ(cancels[0].args, (Entries{Entry::Int(1), Entry::Int(1)}));
  EXPECT_EQ(cancels[0].frame_id, kMainFrame);
  EXPECT_TRUE(Answer(1, 1, true, 0, "after cancel"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.length"), "0");
}

TEST_F(RouterDelegateTest, ReleasingAContextForgetsItsPendingQueries) {
  renderer_.Run(kChildFrame,
                "var got = []; " + Query("one") + "; " + Query("two"));
  renderer_.Run(kMainFrame, "var got = []; " + Query("three"));
  renderer_.output().Clear();
  EXPECT_TRUE(renderer_.ReleaseContext(kChildFrame));
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].name, kCancelMessage);
  EXPECT_EQ(renderer_.output().messages()[0].args,
            (Entries{Entry::Int(1), Entry::Int(0)}));
  EXPECT_EQ(renderer_.output().messages()[0].frame_id, kChildFrame);
  // Late answers for it find nothing; the other context's query lives on.
  EXPECT_TRUE(Answer(1, 1, true, 0, "late", kBrowser, kChildFrame));
  EXPECT_TRUE(Answer(2, 3, true, 0, "fine"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:fine");
  EXPECT_TRUE(renderer_.output().exceptions().empty());
  // Nothing pending: nothing to cancel.
  renderer_.output().Clear();
  EXPECT_TRUE(renderer_.ReleaseContext(kMainFrame));
  EXPECT_TRUE(renderer_.output().messages().empty());
}

// The router's own checks and texts, and none of its crashes: a getter that
// throws while the router reads a member would leave it a null value to call.
TEST_F(RouterDelegateTest, MalformedQueriesThrowAndSendNothing) {
  const std::string kExpectedObject =
      "Invalid arguments; expecting a single object";
  const std::string kRequest =
      "Invalid arguments; object member 'request' is required and must have "
      "type string";
  const std::string kCancelId = "Invalid arguments; expecting a single integer";
  auto member = [](const char* name, const char* type) {
    return std::string("Invalid arguments; object member '") + name +
           "' must have type " + type;
  };
  const struct {
    const char* call;
    std::string error;
  } kCases[] = {
      {"cefQuery()", kExpectedObject},
      {"cefQuery('ping')", kExpectedObject},
      {"cefQuery({request: 'a'}, {})", kExpectedObject},
      {"cefQuery([])", kRequest},
      {"cefQuery({})", kRequest},
      {"cefQuery({request: 5})", kRequest},
      {"cefQuery({get request() { throw 1; }})", kRequest},
      {"cefQuery({request: 'a', onSuccess: 5})",
       member("onSuccess", "function")},
      {"cefQuery({request: 'a', onFailure: 'f'})",
       member("onFailure", "function")},
      {"cefQuery({request: 'a', get onSuccess() { throw 1; }})",
       member("onSuccess", "function")},
      {"cefQuery({request: 'a', get onFailure() { throw 1; }})",
       member("onFailure", "function")},
      {"cefQuery({request: 'a', persistent: 1})",
       member("persistent", "boolean")},
      {"cefQuery({request: 'a', get persistent() { throw 1; }})",
       member("persistent", "boolean")},
      {"cefQueryCancel()", kCancelId},
      {"cefQueryCancel('1')", kCancelId},
      {"cefQueryCancel(1.5)", kCancelId},
      {"cefQueryCancel(1, 2)", kCancelId},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.call);
    EXPECT_EQ(renderer_.Run(
                  kMainFrame,
                  std::string("try { ") + c.call +
                      "; 'no error' } catch (e) { (e instanceof Error) + ' ' +"
                      " e.message }"),
              "true " + c.error);
  }
  EXPECT_TRUE(renderer_.output().messages().empty());
  EXPECT_EQ(renderer_.Run(kMainFrame, "cefQuery({request: 'fine'})"), "1");
}

// What the router reads is what the guard read, once, from the page's own
// object: nothing inherited and no second run of a getter.
TEST_F(RouterDelegateTest,
       TheRouterReadsNeitherGettersTwiceNorInheritedMembers) {
  EXPECT_EQ(
      renderer_.Run(kMainFrame,
                    "var reads = 0; var got = [];"
                    "Object.defineProperty(Object.prototype, 'persistent',"
                    "  {get() { throw 1; }, configurable: true});"
                    "var id = cefQuery({get request() { ++reads; return 'r'; },"
                    "  persistent: false,"
                    "  onSuccess: v => got.push(v)});"
                    "delete Object.prototype.persistent; id + ' ' + reads"),
      "1 1");
  ASSERT_EQ(renderer_.output().messages().size(), 1u);
  EXPECT_EQ(renderer_.output().messages()[0].args,
            (Entries{Entry::Int(1), Entry::Int(1), Entry::String(u"r"),
                     Entry::Bool(false)}));
  EXPECT_TRUE(Answer(1, 1, true, 0, "ok"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok");
}

TEST_F(RouterDelegateTest, RouterFunctionsCantBeReplacedOrListed) {
  EXPECT_EQ(
      renderer_.Run(kMainFrame,
                    "cefQuery = 1; delete window.cefQueryCancel;"
                    "typeof cefQuery + ' ' + typeof cefQueryCancel + ' ' +"
                    "Object.keys(window).includes('cefQuery')"),
      "function function false");
}

TEST_F(RouterDelegateTest, OnlyTheRoutersAnswersAreHandled) {
  const char* const kOtherNames[] = {messages::kFocusedNodeChanged,
                                     kCancelMessage, "cefquerymsg", "cefQuery"};
  for (const char* name : kOtherNames) {
    SCOPED_TRACE(name);
    EXPECT_FALSE(renderer_.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER,
                                          CefProcessMessage::Create(name)));
  }
}

// A list answer the router can't read is still the router's: taken, and
// dropped before the router checks its layout, which would stop a build
// with checks on. The query stays open for a real answer.
TEST_F(RouterDelegateTest, AListAnswerTheRouterCantReadIsDropped) {
  renderer_.Run(kMainFrame, "var got = []; " + Query("ping"));
  const struct {
    const char* name;
    Entries items;
  } kCases[] = {
      {"empty", {}},
      {"a success of three items",
       {Entry::Int(1), Entry::Int(1), Entry::Bool(true)}},
      {"a failure of four items",
       {Entry::Int(1), Entry::Int(1), Entry::Bool(false), Entry::Int(-1)}},
      {"a failure of six items",
       {Entry::Int(1), Entry::Int(1), Entry::Bool(false), Entry::Int(-1),
        Entry::String(u"no"), Entry::String(u"more")}},
      {"a context id that is a string",
       {Entry::String(u"1"), Entry::Int(1), Entry::Bool(true),
        Entry::String(u"x")}},
      {"a request id that is a double",
       {Entry::Int(1), Entry::Double(1), Entry::Bool(true),
        Entry::String(u"x")}},
      {"a success flag that is an int",
       {Entry::Int(1), Entry::Int(1), Entry::Int(1), Entry::String(u"x")}},
      {"a success text that is null",
       {Entry::Int(1), Entry::Int(1), Entry::Bool(true), Entry::Null()}},
      {"a failure code that is a string",
       {Entry::Int(1), Entry::Int(1), Entry::Bool(false), Entry::String(u"-1"),
        Entry::String(u"no")}},
      {"a failure text that is an int",
       {Entry::Int(1), Entry::Int(1), Entry::Bool(false), Entry::Int(-1),
        Entry::Int(0)}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<CefProcessMessage> message =
        CefProcessMessage::Create(kQueryMessage);
    CefRefPtr<CefListValue> args = message->GetArgumentList();
    for (size_t i = 0; i < c.items.size(); ++i) {
      const Entry& item = c.items[i];
      switch (item.type) {
        case VTYPE_BOOL:
          args->SetBool(i, item.bool_value);
          break;
        case VTYPE_INT:
          args->SetInt(i, item.int_value);
          break;
        case VTYPE_DOUBLE:
          args->SetDouble(i, item.double_value);
          break;
        case VTYPE_STRING:
          args->SetString(i, item.string_value);
          break;
        default:
          args->SetNull(i);
          break;
      }
    }
    EXPECT_TRUE(
        renderer_.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER, message));
    EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "");
  }
  // A success with more items than it reads is one the router reads.
  CefRefPtr<CefProcessMessage> longer =
      CefProcessMessage::Create(kQueryMessage);
  CefRefPtr<CefListValue> args = longer->GetArgumentList();
  args->SetInt(0, 1);
  args->SetInt(1, 1);
  args->SetBool(2, true);
  args->SetString(3, "pong");
  args->SetInt(4, 7);
  EXPECT_TRUE(
      renderer_.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER, longer));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:pong");
}

// A shared-memory answer the router can't read is the router's, and is
// dropped: one shorter than the router's header (the router would read past
// the region and take a text of nearly 2^64 units), or one whose success
// byte is not true (the router sends only successes this way, and checks
// that it reads one). One with the header and a text still answers.
TEST_F(RouterDelegateTest, ASharedAnswerTheRouterCantReadIsDropped) {
  renderer_.Run(kMainFrame, "var got = []; " + Query("long"));
  const auto shared_answer = [this](size_t size, const std::u16string& text,
                                    int32_t success = 1) {
    CefRefPtr<CefSharedProcessMessageBuilder> builder =
        CefSharedProcessMessageBuilder::Create(kQueryMessage, size);
    EXPECT_TRUE(builder->IsValid());
    auto* bytes = static_cast<uint8_t*>(builder->Memory());
    const int32_t header[3] = {1, 1, success};  // context, request, success
    std::memcpy(bytes, header, std::min(size, sizeof header));
    if (size > sizeof header)
      std::memcpy(bytes + sizeof header, text.data(), size - sizeof header);
    return renderer_.DeliverMessage(kBrowser, kMainFrame, PID_BROWSER,
                                    builder->Build());
  };
  for (size_t size : {1, 4, 8, 11}) {
    SCOPED_TRACE(size);
    EXPECT_TRUE(shared_answer(size, u""));
  }
  for (int32_t success : {0, 2, 64, 255}) {
    SCOPED_TRACE(success);
    EXPECT_TRUE(shared_answer(12 + 2 * 3, u"bad", success));
  }
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "");
  EXPECT_TRUE(shared_answer(12 + 2 * 3, u"abc"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:abc");
}

TEST_F(RouterDelegateTest, AnAnswerForAnotherBrowsersContextIsDropped) {
  renderer_.Run(kMainFrame, "var got = []; " + Query("mine"));
  EXPECT_TRUE(Answer(1, 1, true, 0, "forged", kOtherBrowser, kOtherMainFrame));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.length"), "0");
  EXPECT_TRUE(Answer(1, 1, true, 0, "real"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:real");
}

TEST_F(RouterDelegateTest, AThrowingCallbackIsReportedAndTheRouterGoesOn) {
  renderer_.Run(kMainFrame,
                "var got = []; cefQuery({request: 'a', onSuccess: () => {"
                " throw new Error('callback failed'); }}); " +
                    Query("b"));
  EXPECT_TRUE(Answer(1, 1, true, 0, "x"));
  ASSERT_EQ(renderer_.output().exceptions().size(), 1u);
  EXPECT_EQ(renderer_.output().exceptions()[0].message,
            u"Error: callback failed");
  EXPECT_TRUE(Answer(1, 2, true, 0, "y"));
  EXPECT_EQ(renderer_.Run(kMainFrame, "got.join()"), "ok:y");
}

// The element that gets the focus, as a start tag; none when focus leaves
// every node.
using FocusedNode = std::optional<std::string>;

struct FocusStep {
  int browser;
  std::optional<int64_t> frame;
  FocusedNode node;
};
struct FocusMessage {
  int browser;
  int64_t frame;
  bool editable;
};

TEST(FocusNotificationTest, SendsOnlyChangesOfEditability) {
  const FocusedNode kNone = std::nullopt;
  const FocusedNode kEditable = "<input type=text>";
  const FocusedNode kButton = "<button>";
  const struct {
    const char* name;
    std::vector<FocusStep> steps;
    std::vector<FocusMessage> sent;
  } kCases[] = {
      {"a first non-editable node sends nothing",
       {{kBrowser, kMainFrame, kButton}},
       {}},
      {"a first empty node sends nothing", {{kBrowser, kMainFrame, kNone}}, {}},
      {"none, editable, editable, none",
       {{kBrowser, kMainFrame, kNone},
        {kBrowser, kMainFrame, kEditable},
        {kBrowser, kChildFrame, kEditable},
        {kBrowser, kMainFrame, kNone}},
       {{kBrowser, kMainFrame, true}, {kBrowser, kMainFrame, false}}},
      {"text input to button",
       {{kBrowser, kMainFrame, kEditable}, {kBrowser, kMainFrame, kButton}},
       {{kBrowser, kMainFrame, true}, {kBrowser, kMainFrame, false}}},
      {"the child frame carries its own change",
       {{kBrowser, kChildFrame, kEditable}},
       {{kBrowser, kChildFrame, true}}},
      {"two browsers share one flag",
       {{kBrowser, kMainFrame, kEditable},
        {kOtherBrowser, kOtherMainFrame, kEditable},
        {kOtherBrowser, kOtherMainFrame, kButton}},
       {{kBrowser, kMainFrame, true}, {kOtherBrowser, kOtherMainFrame, false}}},
      {"without a frame the main frame carries it",
       {{kBrowser, std::nullopt, kEditable}, {kBrowser, std::nullopt, kNone}},
       {{kBrowser, kMainFrame, true}, {kBrowser, kMainFrame, false}}},
      {"without any frame nothing is sent and nothing recorded",
       {{kFramelessBrowser, std::nullopt, kEditable},
        {kBrowser, kMainFrame, kEditable}},
       {{kBrowser, kMainFrame, true}}},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each case starts from a fresh process: the flag is per process.
    LibcefRenderer renderer(new RendererApp(), LibcefRenderer::kRecord);
    renderer.AddBrowser(kBrowser, kMainFrame, "https://page/");
    renderer.AddFrame(kBrowser, kChildFrame, kMainFrame, "child", "c");
    renderer.AddBrowser(kOtherBrowser, kOtherMainFrame, "o");
    renderer.AddBrowser(kFramelessBrowser);
    for (const FocusStep& step : c.steps) {
      std::string error;
      ASSERT_TRUE(
          renderer.ChangeFocus(step.browser, step.frame, step.node, &error))
          << error;
    }
    const std::vector<SentMessage> sent =
        renderer.output().MessagesNamed(messages::kFocusedNodeChanged);
    ASSERT_EQ(sent.size(), c.sent.size());
    EXPECT_EQ(renderer.output().messages().size(), sent.size());
    for (size_t i = 0; i < sent.size(); ++i) {
      EXPECT_EQ(sent[i].browser_id, c.sent[i].browser);
      EXPECT_EQ(sent[i].frame_id, c.sent[i].frame);
      EXPECT_EQ(sent[i].args, Entries{Entry::Bool(c.sent[i].editable)});
    }
  }
}

TEST(QueryRouterDelegateTest, WithoutWebKitItDoesNothing) {
  RendererDelegateSet delegates;
  AddRendererDelegates(delegates);
  ASSERT_EQ(delegates.size(), 1u);
  EXPECT_TRUE((*delegates.begin())->HasOneRef());
  auto* delegate = static_cast<QueryRouterDelegate*>(delegates.begin()->get());
  EXPECT_EQ(delegate->router_for_testing(), nullptr);
  EXPECT_FALSE(delegate->OnProcessMessageReceived(
      nullptr, nullptr, PID_BROWSER, CefProcessMessage::Create(kQueryMessage)));
  delegate->OnContextCreated(nullptr, nullptr, nullptr);
  delegate->OnWebKitInitialized();
  CefRefPtr<CefMessageRouterRendererSide> first =
      delegate->router_for_testing();
  ASSERT_TRUE(first);
  // A second initialisation replaces the router and lets go of the first.
  delegate->OnWebKitInitialized();
  EXPECT_NE(delegate->router_for_testing(), first.get());
  EXPECT_TRUE(first->HasOneRef());
}

}  // namespace
}  // namespace pellucid
