// The guards in front of CEF's message router, held to the router itself:
// every call answered as the router's own functions answer it (CEF's code,
// built from the distribution, running beside the guards as the oracle),
// and refused only where the router would use the calling context's
// missing browser or frame.
#include "renderer/query_function_guard.h"

#include <gtest/gtest.h>

#include <cctype>
#include <cstdint>
#include <functional>
#include <iterator>
#include <map>
#include <string>
#include <utility>

#include "app/renderer_app.h"
#include "include/cef_task.h"
#include "include/wrapper/cef_message_router.h"
#include "renderer/internal/query_object.h"
#include "renderer/query_router_delegate.h"
#include "testing/libcef_renderer.h"
#include "testing/native_step.h"

namespace pellucid {
namespace {

using cef_standin::LibcefRenderer;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kChildFrame = 11;

// CEF's router as it comes, unguarded: its two functions on `raw` of every
// window, for the answers the guards must give. Keeps each frame's latest
// context.
class RawRouterDelegate : public RendererDelegate {
 public:
  CefRefPtr<CefV8Context> context(int64_t frame_id) {
    return contexts_[frame_id];
  }

  void OnWebKitInitialized() override {
    CefMessageRouterConfig config;
    config.js_query_function = kQueryFunction;
    config.js_cancel_function = kQueryCancelFunction;
    router_ = CefMessageRouterRendererSide::Create(config);
  }
  void OnContextCreated(CefRefPtr<CefBrowser> browser,
                        CefRefPtr<CefFrame> frame,
                        CefRefPtr<CefV8Context> context) override {
    CefRefPtr<CefV8Value> raw = CefV8Value::CreateObject(nullptr, nullptr);
    router_->OnContextCreated(browser, frame,
                              new RouterInstallContext(context, raw));
    context->GetGlobal()->SetValue("raw", raw, V8_PROPERTY_ATTRIBUTE_NONE);
    contexts_[frame->GetIdentifier()] = context;
  }
  void OnContextReleased(CefRefPtr<CefBrowser> browser,
                         CefRefPtr<CefFrame> frame,
                         CefRefPtr<CefV8Context> context) override {
    router_->OnContextReleased(browser, frame, context);
    contexts_.erase(frame->GetIdentifier());
  }

 private:
  CefRefPtr<CefMessageRouterRendererSide> router_;
  std::map<int64_t, CefRefPtr<CefV8Context>> contexts_;
  IMPLEMENT_REFCOUNTING(RawRouterDelegate);
};

CefRefPtr<RendererApp> AppWith(CefRefPtr<RawRouterDelegate> raw) {
  RendererDelegateSet delegates;
  AddRendererDelegates(delegates);
  delegates.insert(raw);
  return RendererApp::CreateForTesting(delegates);
}

class QueryFunctionGuardTest : public ::testing::Test {
 protected:
  QueryFunctionGuardTest()
      : raw_(new RawRouterDelegate()),
        renderer_(AppWith(raw_), LibcefRenderer::kRecord) {
    renderer_.AddBrowser(kBrowser, kMainFrame, "https://page/");
    renderer_.Reload(kMainFrame);
    renderer_.AddFrame(kBrowser, kChildFrame, kMainFrame, "child",
                       "https://page/child");
    renderer_.Reload(kChildFrame);
  }

  // What `call` (script in which `q` and `c` stand for the query and the
  // cancel function) does in the main frame: the error it throws, or the
  // type of what it returns and the value unless it is a number (request
  // ids count per router); and how many messages it sent.
  std::string Outcome(const std::string& call, const std::string& q,
                      const std::string& c) {
    std::string code;
    for (size_t i = 0; i < call.size(); ++i) {
      const bool named = (call[i] == 'q' || call[i] == 'c') &&
                         i + 1 < call.size() && call[i + 1] == '(' &&
                         (i == 0 || !std::isalnum(call[i - 1]));
      if (named) {
        code += call[i] == 'q' ? q : c;
      } else {
        code += call[i];
      }
    }
    const size_t before = renderer_.output().messages().size();
    const std::string result = renderer_.Run(
        kMainFrame,
        "try { const r = " + code +
            "; typeof r === 'number' ? 'number' : typeof r + ' ' + r }"
            " catch (e) { 'threw ' + e.name + ': ' + e.message }");
    return result + ", " +
           std::to_string(renderer_.output().messages().size() - before) +
           " sent";
  }

  // Page script may call `name` to do `step`.
  void AddStep(const char* name, std::function<void()> step) {
    CefRefPtr<CefV8Context> context = raw_->context(kMainFrame);
    context->Enter();
    context->GetGlobal()->SetValue(
        name,
        CefV8Value::CreateFunction(name, new cef_standin::NativeStep(step)),
        V8_PROPERTY_ATTRIBUTE_NONE);
    context->Exit();
  }

  CefRefPtr<RawRouterDelegate> raw_;
  LibcefRenderer renderer_;
};

// Line by line through the renderer side of cef_message_router.cc
// (V8HandlerImpl::Execute, SendQuery, SendCancel): each call's outcome
// through the guards is the router's own; for functions kept of a frame
// that is gone it is the router's too wherever the router answers before
// it uses the context's browser or frame, and a refusal where it would use
// them (and crash on their absence).
TEST_F(QueryFunctionGuardTest,
       AnswersAsTheRouterAndRefusesOnlyWhereItWouldCrash) {
  const std::string kRefusedQuery =
      "threw Error: cefQuery: the frame of this function is gone, 0 sent";
  const std::string kRefusedCancel =
      "threw Error: cefQueryCancel: the frame of this function is gone, 0 sent";
  const struct {
    const char* router_line;
    const char* call;
    // Whether the router uses the browser or the frame for it.
    bool uses_frame;
  } kCases[] = {
      // Execute: not a single object.
      {"734", "q()", false},
      {"734", "q('ping')", false},
      {"734", "q({request: 'a'}, 2)", false},
      {"734", "q(null)", false},
      // The request: missing, of another type, a getter that throws.
      {"742", "q({})", false},
      {"742", "q([])", false},
      {"742", "q({request: 5})", false},
      {"742", "q({get request() { throw new Error('no'); }})", false},
      // The optional members, present (an undefined one too) but of
      // another type.
      {"752", "q({request: 'a', onSuccess: 5})", false},
      {"752", "q({request: 'a', onSuccess: undefined})", false},
      {"763", "q({request: 'a', onFailure: {}})", false},
      {"774", "q({request: 'a', persistent: 'yes'})", false},
      {"774", "q({request: 'a', persistent: new Boolean(true)})", false},
      // A well-formed query: SendQuery takes the browser's id and sends
      // through the frame. Members found on the prototype chain count, as
      // they do for the router.
      {"787", "q({request: 'a'})", true},
      {"787", "q({request: 'a', onSuccess() {}, onFailure() {}})", true},
      {"787", "q(Object.create({request: 'inherited'}))", true},
      {"787", "q({request: 'a', persistent: true})", true},
      // Cancel: not a single integer.
      {"793", "c()", false},
      {"793", "c('1')", false},
      {"793", "c(1.5)", false},
      {"793", "c(1, 2)", false},
      // The reserved id: false, without the context.
      {"800", "c(0)", false},
      // Any other id: SendCancel takes the browser's id first.
      {"1055", "c(123456)", true},
      {"1055", "c(-1)", true},
  };
  // The main document keeps the child's guards; then the child goes.
  renderer_.Run(kMainFrame,
                "var kq = frames[0].cefQuery, kc = frames[0].cefQueryCancel");
  std::string oracle[std::size(kCases)];
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(std::string("line ") + kCases[i].router_line + ": " +
                 kCases[i].call);
    oracle[i] = Outcome(kCases[i].call, "raw.cefQuery", "raw.cefQueryCancel");
    EXPECT_EQ(Outcome(kCases[i].call, "cefQuery", "cefQueryCancel"), oracle[i]);
  }
  renderer_.DetachFrame(kChildFrame);
  for (size_t i = 0; i < std::size(kCases); ++i) {
    SCOPED_TRACE(std::string("line ") + kCases[i].router_line + ": " +
                 kCases[i].call);
    const bool is_query = kCases[i].call[0] == 'q';
    EXPECT_EQ(Outcome(kCases[i].call, "kq", "kc"), !kCases[i].uses_frame
                                                       ? oracle[i]
                                                   : is_query ? kRefusedQuery
                                                              : kRefusedCancel);
  }
}

// Cancelling a pending query: the router finds it and sends the cancel
// through the frame (line 1107); the guard lets it, and refuses it for a
// kept function whose frame is gone.
TEST_F(QueryFunctionGuardTest, CancelsOfPendingQueriesAnswerAsTheRouter) {
  EXPECT_EQ(
      Outcome("c(raw.cefQuery({request: 'p'}))", "", "raw.cefQueryCancel"),
      "boolean true, 2 sent");
  EXPECT_EQ(Outcome("c(cefQuery({request: 'p'}))", "", "cefQueryCancel"),
            "boolean true, 2 sent");
  EXPECT_EQ(Outcome("c(1)", "", "cefQueryCancel"), "boolean false, 0 sent");
  renderer_.Run(kMainFrame,
                "var kc = frames[0].cefQueryCancel;"
                "var id = frames[0].cefQuery({request: 'p'})");
  renderer_.DetachFrame(kChildFrame);
  EXPECT_EQ(Outcome("c(id)", "", "kc"),
            "threw Error: cefQueryCancel: the frame of this function is gone, "
            "0 sent");
}

// A getter that detaches the calling frame while the guard reads the query:
// the router would send through the frame that is gone.
TEST_F(QueryFunctionGuardTest, AFrameDetachedWhileTheQueryIsReadSendsNothing) {
  AddStep("detachChild", [this] { renderer_.DetachFrame(kChildFrame); });
  EXPECT_EQ(
      Outcome("frames[0].cefQuery({request: 'a', get onSuccess() {"
              " detachChild(); return () => {}; }})",
              "", ""),
      "threw Error: cefQuery: the frame of this function is gone, 0 sent");
}

// What the router reads is the guard's object, which has no prototype: a
// member that appears on Object.prototype after the guard found it missing
// (a later getter defines it) is not read, where the router, reading it,
// would be left a null value to call a method on.
TEST_F(QueryFunctionGuardTest, MembersAddedToObjectPrototypeLaterAreNotRead) {
  EXPECT_EQ(Outcome("cefQuery({request: 'a', get persistent() {"
                    " for (const name of ['onSuccess', 'onFailure'])"
                    "   Object.defineProperty(Object.prototype, name,"
                    "     {get() { throw new Error('read'); },"
                    "      configurable: true});"
                    " return false; }})",
                    "", ""),
            "number, 1 sent");
  renderer_.Run(kMainFrame,
                "delete Object.prototype.onSuccess;"
                "delete Object.prototype.onFailure");
}

// Each query is handed to the router with its own members only: nothing of
// an earlier query (the guard keeps the object it hands the router from
// call to call) carries over.
TEST_F(QueryFunctionGuardTest, EachQueryHandsTheRouterOnlyItsOwnMembers) {
  const size_t before = renderer_.output().messages().size();
  renderer_.Run(kMainFrame,
                "cefQuery({request: 'first', persistent: true,"
                "          onSuccess() {}, onFailure() {}});"
                "cefQuery({request: 'second'});"
                "cefQuery({request: 'third', persistent: false})");
  const auto& messages = renderer_.output().messages();
  ASSERT_EQ(messages.size(), before + 3);
  const struct {
    const char16_t* request;
    bool persistent;
  } kExpected[] = {{u"first", true}, {u"second", false}, {u"third", false}};
  for (size_t i = 0; i < std::size(kExpected); ++i) {
    SCOPED_TRACE(i);
    const cef_standin::Entries& args = messages[before + i].args;
    ASSERT_EQ(args.size(), 4u);
    EXPECT_EQ(args[2], cef_standin::Entry::String(kExpected[i].request));
    EXPECT_EQ(args[3], cef_standin::Entry::Bool(kExpected[i].persistent));
  }
}

// The context that the router is given runs its tasks where the page's
// context does: CEF's renderer thread, this one.
TEST_F(QueryFunctionGuardTest, TheInstallContextsTaskRunnerIsItsContexts) {
  CefRefPtr<CefV8Context> context = raw_->context(kMainFrame);
  ASSERT_TRUE(context->Enter());
  CefRefPtr<CefV8Context> install =
      new RouterInstallContext(context, CefV8Value::CreateObject(nullptr, nullptr));
  CefRefPtr<CefTaskRunner> runner = install->GetTaskRunner();
  ASSERT_TRUE(runner);
  EXPECT_TRUE(runner->IsSame(context->GetTaskRunner()));
  EXPECT_TRUE(runner->BelongsToCurrentThread());
  EXPECT_TRUE(runner->BelongsToThread(TID_RENDERER));
  context->Exit();
}

// The object the router reads answers a member it doesn't hold as a V8
// object does: an undefined value.
TEST_F(QueryFunctionGuardTest, TheQueryObjectAnswersAMissingMemberAsV8Does) {
  CefRefPtr<CefV8Context> context = raw_->context(kMainFrame);
  ASSERT_TRUE(context->Enter());
  const CefString request("request");
  CefRefPtr<CefV8Value> text = CefV8Value::CreateString("a");
  CefRefPtr<internal::QueryObject> object = new internal::QueryObject();
  object->Set(request, text);
  CefRefPtr<CefV8Value> v8_object = CefV8Value::CreateObject(nullptr, nullptr);
  v8_object->SetValue(request, text, V8_PROPERTY_ATTRIBUTE_NONE);
  for (CefRefPtr<CefV8Value> holder : {CefRefPtr<CefV8Value>(object.get()),
                                       v8_object}) {
    SCOPED_TRACE(holder.get() == object.get() ? "query object" : "V8 object");
    EXPECT_TRUE(holder->GetValue(request)->IsSame(text));
    for (CefRefPtr<CefV8Value> missing :
         {holder->GetValue("onSuccess"), holder->GetValue(0)}) {
      ASSERT_TRUE(missing);
      EXPECT_TRUE(missing->IsValid());
      EXPECT_TRUE(missing->IsUndefined());
      EXPECT_FALSE(missing->IsNull());
      EXPECT_FALSE(missing->IsObject());
      EXPECT_FALSE(missing->IsFunction());
    }
  }
  context->Exit();
}

}  // namespace
}  // namespace pellucid
