#include "host/query_router.h"

#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace cef_standin {
namespace browser {
namespace {

using channel::ProcessMessage;
using channel::Value;

ProcessMessage Query(int context, int request, const std::u16string& text,
                     bool persistent = false) {
  return {u"cefQueryMsg",
          {Value::Int(context), Value::Int(request), Value::String(text),
           Value::Bool(persistent)}};
}

ProcessMessage Cancel(int context, int request) {
  return {u"cefQueryCancelMsg", {Value::Int(context), Value::Int(request)}};
}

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

// The answers the router gives to `message`, sent through frame 7 of
// browser 2.
std::vector<ProcessMessage> Offer(QueryRouter& router,
                                  const ProcessMessage& message) {
  std::vector<RouterMessage> out;
  std::string problem;
  EXPECT_TRUE(router.OnMessageFromRenderer(2, 7, message, &out, &problem));
  EXPECT_EQ(problem, "");
  std::vector<ProcessMessage> answers;
  for (const RouterMessage& m : out) {
    EXPECT_EQ(m.browser_id, 2);
    EXPECT_EQ(m.frame_id, 7);
    answers.push_back(m.message);
  }
  return answers;
}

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

QueryRouter RouterWithRules() {
  QueryRouter router;
  router.AddRule(QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  router.AddRule(QueryRule::Prefix(
      u"user:", {QueryAnswer::Failure(404, u"no such user")}));
  QueryRule regex;
  std::string error;
  EXPECT_TRUE(
      QueryRule::Regex(u"^tick/[0-9]+$", "",
                       {QueryAnswer::Success(u"1"), QueryAnswer::Success(u"2")},
                       &regex, &error));
  router.AddRule(regex);
  router.AddRule(QueryRule::Prefix(u"", {QueryAnswer::Success(u"catch-all")}));
  return router;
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
    QueryRouter router = RouterWithRules();
    EXPECT_TRUE(Same(Offer(router, c.query), c.answers));
    EXPECT_EQ(router.pending_count(), c.still_open);
  }

  QueryRouter empty;
  EXPECT_TRUE(Same(Offer(empty, Query(3, 9, u"\xd800")),
                   {Failure(3, 9, kNoHandlerCode, kNoHandlerMessage)}));
  EXPECT_EQ(empty.pending_count(), 0u);
}

TEST(QueryRouterTest, HeldQueriesAreAnsweredLaterUnlessCancelled) {
  QueryRouter router;
  router.AddRule(QueryRule::Prefix(u"slow", {}));
  EXPECT_TRUE(Offer(router, Query(1, 1, u"slow a")).empty());
  EXPECT_TRUE(Offer(router, Query(1, 2, u"slow b", true)).empty());
  EXPECT_TRUE(Offer(router, Query(2, 3, u"slow c")).empty());
  EXPECT_TRUE(Offer(router, Query(2, 4, u"slow d")).empty());
  EXPECT_EQ(router.pending_count(), 4u);

  // One query cancelled, then every query of context 2.
  EXPECT_TRUE(Offer(router, Cancel(1, 1)).empty());
  EXPECT_TRUE(Offer(router, Cancel(2, 0)).empty());
  EXPECT_EQ(router.pending_count(), 1u);

  std::vector<RouterMessage> out;
  const QueryRule answer =
      QueryRule::Prefix(u"slow", {QueryAnswer::Success(u"done")});
  EXPECT_EQ(router.AnswerPending(answer, &out), 1);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_TRUE(Same({out[0].message}, {Success(1, 2, u"done")}));
  EXPECT_EQ(out[0].frame_id, 7);
  // Persistent: still open for more.
  EXPECT_EQ(router.pending_count(), 1u);
  out.clear();
  EXPECT_EQ(
      router.AnswerPending(
          QueryRule::Exact(u"slow b", {QueryAnswer::Failure(1, u"x")}), &out),
      1);
  EXPECT_EQ(router.pending_count(), 0u);
  EXPECT_EQ(router.AnswerPending(answer, &out), 0);
}

TEST(QueryRouterTest, OtherMessagesPassAndBrokenOnesAreNamed) {
  QueryRouter router;
  std::vector<RouterMessage> out;
  std::string problem;
  EXPECT_FALSE(router.OnMessageFromRenderer(1, 1, {u"cef_notify_is_ready", {}},
                                            &out, &problem));
  EXPECT_FALSE(
      router.OnMessageFromRenderer(1, 1, {u"cefquerymsg", {}}, &out, &problem));

  const ProcessMessage broken[] = {
      {u"cefQueryMsg", {Value::Int(1), Value::Int(1), Value::String(u"x")}},
      {u"cefQueryMsg",
       {Value::Int(1), Value::String(u"1"), Value::String(u"x"),
        Value::Bool(false)}},
      {u"cefQueryCancelMsg", {Value::Int(1)}},
  };
  for (const ProcessMessage& message : broken) {
    problem.clear();
    EXPECT_TRUE(router.OnMessageFromRenderer(1, 1, message, &out, &problem));
    EXPECT_NE(problem, "");
  }
  problem.clear();
  router.AddRule(QueryRule::Prefix(u"", {}));
  router.OnMessageFromRenderer(1, 1, Query(1, 1, u"a"), &out, &problem);
  router.OnMessageFromRenderer(1, 1, Query(1, 1, u"b"), &out, &problem);
  EXPECT_NE(problem.find("still open"), std::string::npos);
  EXPECT_TRUE(out.empty());

  QueryRule rule;
  std::string error;
  EXPECT_FALSE(QueryRule::Regex(u"([", "", {}, &rule, &error));
  EXPECT_NE(error, "");
}

// A rule that can't tell in time whether it matches is the rule's fault: it
// is named with the request, and the router answers nothing from then on.
TEST(QueryRouterTest, ARuleThatCannotDecideStopsTheRouter) {
  QueryRouter router;
  router.set_match_timeout_ms(200);
  QueryRule slow;
  std::string error;
  ASSERT_TRUE(QueryRule::Regex(u"^(a+)+$", "", {QueryAnswer::Success(u"x")},
                               &slow, &error));
  slow.set_name("rule 1");
  router.AddRule(slow);
  router.AddRule(QueryRule::Prefix(u"", {QueryAnswer::Success(u"other")}));
  EXPECT_TRUE(Same(Offer(router, Query(1, 1, u"aaa")), {Success(1, 1, u"x")}));
  EXPECT_FALSE(router.rule_failure());

  const std::u16string request = std::u16string(40, u'a') + u"b";
  EXPECT_TRUE(Offer(router, Query(1, 2, request)).empty());
  ASSERT_TRUE(router.rule_failure());
  EXPECT_EQ(router.rule_failure()->rule, "rule 1 (regex \"^(a+)+$\")");
  EXPECT_EQ(router.rule_failure()->request, request);
  EXPECT_EQ(router.rule_failure()->frame_id, 7);
  EXPECT_NE(router.rule_failure()->problem.find("ran longer than 200 ms"),
            std::string::npos);
  // Not even the catch-all answers now; the queries stay open.
  EXPECT_TRUE(Offer(router, Query(1, 3, u"b")).empty());
  std::vector<RouterMessage> out;
  EXPECT_EQ(router.AnswerPending(
                QueryRule::Prefix(u"", {QueryAnswer::Success(u"late")}), &out),
            0);
  EXPECT_EQ(router.pending_count(), 2u);
}

}  // namespace
}  // namespace browser
}  // namespace cef_standin
