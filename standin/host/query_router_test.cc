/*
 * Sends a QueryRouter the messages a renderer would send and compares the replies that leave with
 * the expected ones. The helpers build queries, cancels and expected replies as wire messages; the
 * Router fixture converts the incoming ones to CEF messages, offers them through one browser and
 * frame, and collects what that browser sends back. Replies leave from tasks on the UI thread, so
 * the fixture has to run its task queue before a test can look at them. The tests cover rule order
 * and persistence, held and cancelled queries, foreign messages, and a regex that runs out of
 * time.
 */
#include "host/query_router.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "runtime/browser/browser_objects.h"
#include "runtime/core/message_conversion.h"
#include "runtime/core/task_queue.h"

namespace cef_standin {
namespace host {
namespace {

using wire::ProcessMessage;
using wire::Value;

// The two ids come back unchanged in the reply, so the expected message shows which query was
// answered.
ProcessMessage Query(int context, int request, const std::u16string& text,
                     bool persistent = false) {
  return {u"cefQueryMsg",
          {Value::Int(context), Value::Int(request), Value::String(text),
           Value::Bool(persistent)}};
}

// A request id of 0 cancels all the open queries of the context; other ids cancel one query.
ProcessMessage Cancel(int context, int request) {
  return {u"cefQueryCancelMsg", {Value::Int(context), Value::Int(request)}};
}

// A reply has the same name as a query; its third argument, a bool, tells success from failure. A
// success has four arguments, a failure five, with the code before the text.
ProcessMessage Success(int context, int request, const std::u16string& text) {
  return {u"cefQueryMsg",
          {Value::Int(context), Value::Int(request), Value::Bool(true),
           Value::String(text)}};
}

ProcessMessage Failure(int context, int request, int code,
                       const std::u16string& text) {
  return {u"cefQueryMsg",
          {Value::Int(context), Value::Int(request), Value::Bool(false),
           Value::Int(code), Value::String(text)}};
}

// A router whose answers are collected as they leave, through frame 7 of
// browser 2 (the browser process's, as libcef hands them to its client).
class Router {
 public:
  // The callback writes to sent_, which is declared before browser_ and so is built before it and
  // destroyed after it. router_ is declared last, so it is destroyed first, while the browser, the
  // frame and the task queue still exist.
  Router()
      : ui_tasks_(TaskQueue::ForCurrentThread(TID_UI)),
        browser_(new browser::BrowserImpl(
            2, [this](int browser_id, int64_t frame_id,
                      CefRefPtr<CefProcessMessage> message) {
              EXPECT_EQ(browser_id, 2);
              EXPECT_EQ(frame_id, 7);
              ProcessMessage wire;
              EXPECT_TRUE(ToChannelMessage(message, &wire));
              sent_.push_back(wire);
            })),
        frame_(browser_->FrameFor(7)) {}
  ~Router() { browser_->Close(); }
  QueryRouter* operator->() { return &router_; }

  // Gives the router's verdict without running its tasks, for messages that it is expected to
  // refuse.
  bool OfferAny(const ProcessMessage& message) {
    return router_.OnMessageFromRenderer(browser_.get(), frame_.get(),
                                         ToCefMessage(message));
  }
  // The answers that leave for `message`, once the router's tasks ran.
  std::vector<ProcessMessage> Offer(const ProcessMessage& message) {
    EXPECT_TRUE(OfferAny(message));
    return Sent();
  }
  // What left, once the UI thread's tasks ran (as libcef runs them).
  std::vector<ProcessMessage> Sent() {
    // Runs until nothing is left, so that a task posted by another task gets its turn too.
    while (ui_tasks_->RunNext()) {
    }
    std::vector<ProcessMessage> sent;
    // The swap leaves sent_ empty, so a call returns what left since the previous call.
    sent.swap(sent_);
    return sent;
  }

 private:
  std::shared_ptr<TaskQueue> ui_tasks_;
  std::vector<ProcessMessage> sent_;
  CefRefPtr<browser::BrowserImpl> browser_;
  CefRefPtr<browser::FrameImpl> frame_;
  QueryRouter router_;
};

// Order counts: a persistent query's answers must arrive as the rule lists them.
bool Same(const std::vector<ProcessMessage>& a,
          const std::vector<ProcessMessage>& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    if (a[i].name != b[i].name || a[i].arguments != b[i].arguments) {
      return false;
    }
  }
  return true;
}

// The empty prefix matches every request, so it has to come last: "user:ann" matches both the
// second rule and this one, and the second must win.
void AddRules(QueryRouter* router) {
  router->AddRule(QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  router->AddRule(QueryRule::Prefix(
      u"user:", {QueryAnswer::Failure(404, u"no such user")}));
  QueryRule regex;
  std::string error;
  EXPECT_TRUE(
      QueryRule::Regex(u"^tick/[0-9]+$", "",
                       {QueryAnswer::Success(u"1"), QueryAnswer::Success(u"2")},
                       &regex, &error));
  router->AddRule(regex);
  router->AddRule(QueryRule::Prefix(u"", {QueryAnswer::Success(u"catch-all")}));
}

TEST(QueryRouterTest, RulesAnswerByMatchAndPersistence) {
  struct Case {
    const char* name;
    ProcessMessage query;
    std::vector<ProcessMessage> answers;
    size_t still_open;
  } cases[] = {
      {"exact", Query(1, 1, u"ping"), {Success(1, 1, u"pong")}, 0},
      {"the first matching rule wins over the catch-all",
       Query(1, 2, u"user:ann"),
       {Failure(1, 2, 404, u"no such user")},
       0},
      {"a regex; a plain query gets the first answer only",
       Query(1, 3, u"tick/12"),
       {Success(1, 3, u"1")},
       0},
      {"a persistent query gets every answer and stays open",
       Query(1, 4, u"tick/5", true),
       {Success(1, 4, u"1"), Success(1, 4, u"2")},
       1},
      {"a failure ends a persistent query",
       Query(2, 1, u"user:x", true),
       {Failure(2, 1, 404, u"no such user")},
       0},
      {"exact means exact",
       Query(1, 5, u"ping "),
       {Success(1, 5, u"catch-all")},
       0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // A new router for each case, so that the open count starts at 0.
    Router router;
    AddRules(router.operator->());
    EXPECT_TRUE(Same(router.Offer(c.query), c.answers));
    EXPECT_EQ(router->pending_count(), c.still_open);
  }

  // With no rules, the fallback failure answers. The request is an unpaired surrogate, which is
  // not well-formed UTF-16 but must still get its reply.
  Router empty;
  EXPECT_TRUE(Same(empty.Offer(Query(3, 9, u"\xd800")),
                   {Failure(3, 9, kNoHandlerCode, kNoHandlerMessage)}));
  EXPECT_EQ(empty->pending_count(), 0u);
}

TEST(QueryRouterTest, HeldQueriesAreAnsweredLaterUnlessCancelled) {
  Router router;
  // A rule without answers holds what it matches, so nothing leaves for these four queries.
  router->AddRule(QueryRule::Prefix(u"slow", {}));
  EXPECT_TRUE(router.Offer(Query(1, 1, u"slow a")).empty());
  EXPECT_TRUE(router.Offer(Query(1, 2, u"slow b", true)).empty());
  EXPECT_TRUE(router.Offer(Query(2, 3, u"slow c")).empty());
  EXPECT_TRUE(router.Offer(Query(2, 4, u"slow d")).empty());
  EXPECT_EQ(router->pending_count(), 4u);

  // One query cancelled, then every query of context 2.
  EXPECT_TRUE(router.Offer(Cancel(1, 1)).empty());
  EXPECT_TRUE(router.Offer(Cancel(2, 0)).empty());
  EXPECT_EQ(router->pending_count(), 1u);

  // Of the four queries, 1/1 was cancelled alone and 2/3 and 2/4 with their context, which leaves
  // the persistent 1/2.
  const QueryRule answer =
      QueryRule::Prefix(u"slow", {QueryAnswer::Success(u"done")});
  EXPECT_EQ(router->AnswerPending(answer), 1);
  EXPECT_TRUE(Same(router.Sent(), {Success(1, 2, u"done")}));
  // Persistent: still open for more.
  EXPECT_EQ(router->pending_count(), 1u);
  // The failure ends the persistent query, so the last AnswerPending finds nothing to answer.
  EXPECT_EQ(router->AnswerPending(
                QueryRule::Exact(u"slow b", {QueryAnswer::Failure(1, u"x")})),
            1);
  EXPECT_TRUE(Same(router.Sent(), {Failure(1, 2, 1, u"x")}));
  EXPECT_EQ(router->pending_count(), 0u);
  EXPECT_EQ(router->AnswerPending(answer), 0);
}

TEST(QueryRouterTest, OtherMessagesAreNotTheRouters) {
  Router router;
  // Names are compared exactly: the second differs from the query message in case alone.
  EXPECT_FALSE(router.OfferAny({u"cef_notify_is_ready", {}}));
  EXPECT_FALSE(router.OfferAny({u"cefquerymsg", {}}));
  EXPECT_TRUE(router.Sent().empty());

  QueryRule rule;
  std::string error;
  EXPECT_FALSE(QueryRule::Regex(u"([", "", {}, &rule, &error));
  EXPECT_NE(error, "");
}

// A rule that can't tell in time whether it matches is the rule's fault: it
// is named with the request, and the router answers nothing from then on.
TEST(QueryRouterTest, ARuleThatCannotDecideStopsTheRouter) {
  Router router;
  // Short, because the slow request below uses up the whole limit.
  router->set_match_timeout_ms(200);
  QueryRule slow;
  std::string error;
  ASSERT_TRUE(QueryRule::Regex(u"^(a+)+$", "", {QueryAnswer::Success(u"x")},
                               &slow, &error));
  slow.set_name("rule 1");
  router->AddRule(slow);
  router->AddRule(QueryRule::Prefix(u"", {QueryAnswer::Success(u"other")}));
  // A request that matches quickly is answered by the same rule, so the pattern itself is not
  // refused.
  EXPECT_TRUE(Same(router.Offer(Query(1, 1, u"aaa")), {Success(1, 1, u"x")}));
  EXPECT_FALSE(router->rule_failure());

  // The final "b" makes the match fail, but a backtracking engine first tries the ways to split 40
  // letters into runs, 2^39 of them, and so exceeds the limit.
  const std::u16string request = std::u16string(40, u'a') + u"b";
  EXPECT_TRUE(router.Offer(Query(1, 2, request)).empty());
  ASSERT_TRUE(router->rule_failure());
  EXPECT_EQ(router->rule_failure()->rule, "rule 1 (regex \"^(a+)+$\")");
  EXPECT_EQ(router->rule_failure()->request, request);
  EXPECT_EQ(router->rule_failure()->frame_id, 7);
  EXPECT_NE(router->rule_failure()->problem.find("ran longer than 200 ms"),
            std::string::npos);
  // Not even the catch-all answers now; the queries stay open.
  EXPECT_TRUE(router.Offer(Query(1, 3, u"b")).empty());
  EXPECT_EQ(router->AnswerPending(
                QueryRule::Prefix(u"", {QueryAnswer::Success(u"late")})),
            0);
  EXPECT_TRUE(router.Sent().empty());
  EXPECT_EQ(router->pending_count(), 2u);
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
