// What pages fetch, answered by the host's routes: which route takes a URL
// (exact, prefix, regex, method), what the page then sees (status, headers,
// body, a body from a file), a network error where none does, each fetch in
// the output with its answer; routes and rules for pages without a
// scenario (--rules FILE), and scenarios that name their pages.

#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/host_tool.h"

namespace {

using pellucid_testing::ReadFile;
using pellucid_testing::ToolRun;
using pellucid_testing::WriteTemp;

ToolRun RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--json"};
  all.insert(all.end(), args.begin(), args.end());
  return pellucid_testing::RunHostTool(PELLUCID_HOST, all);
}

// A page that fetches each URL in turn and prints what it got.
constexpr char kFetcher[] = R"js(
const show = async (url, init) => {
  try {
    const response = await fetch(url, init);
    console.log(`${init?.method ?? 'GET'} ${url}: ${response.status} ` +
                `${response.headers.get('x-kind')} ${await response.text()}`);
  } catch (error) {
    console.log(`${init?.method ?? 'GET'} ${url}: ${error.name}: ${error.message}`);
  }
};
(async () => {
  await show('https://api.test/users/1');
  await show('https://api.test/users/2', { method: 'POST', body: 'name=Ada' });
  await show('https://api.test/users/3');
  await show('https://cdn.test/logo.svg');
  await show('https://elsewhere.test/');
})();
)js";

constexpr char kRoutes[] = R"j({"routes": [
  {"url": "https://api.test/users/1", "headers": {"x-kind": "exact"}, "body": "one"},
  {"prefix": "https://api.test/users/", "method": "POST", "status": 201,
   "headers": {"x-kind": "prefix"}, "body": "made"},
  {"regex": "^https://(api|cdn)\\.TEST/", "flags": "i", "status": 404,
   "headers": {"x-kind": "regex"}, "file": "missing.txt"}
]})j";

// The first route that takes a URL answers it; the page sees its status,
// headers and body (here a file beside the rules); a URL no route takes is
// a network error, as in Chromium. Each fetch is a line of its own.
TEST(RoutesTest, TheFirstRouteThatTakesAUrlAnswersIt) {
  WriteTemp("missing.txt", "not here");
  const std::string rules = WriteTemp("routes.json", kRoutes);
  const std::string page = WriteTemp("fetcher.js", kFetcher);
  const ToolRun run = RunTool({"--rules", rules, page});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string lines[] = {
      R"({"browser":1,"frame":"main","fetch":{"method":"GET","url":"https://api.test/users/1"},"status":200})",
      R"({"browser":1,"frame":"main","console":"GET https://api.test/users/1: 200 exact one"})",
      R"({"browser":1,"frame":"main","fetch":{"method":"POST","url":"https://api.test/users/2","body":"name=Ada"},"status":201})",
      R"({"browser":1,"frame":"main","console":"POST https://api.test/users/2: 201 prefix made"})",
      R"({"browser":1,"frame":"main","fetch":{"method":"GET","url":"https://api.test/users/3"},"status":404})",
      R"({"browser":1,"frame":"main","console":"GET https://api.test/users/3: 404 regex not here"})",
      R"({"browser":1,"frame":"main","fetch":{"method":"GET","url":"https://cdn.test/logo.svg"},"status":404})",
      R"({"browser":1,"frame":"main","console":"GET https://cdn.test/logo.svg: 404 regex not here"})",
      R"({"browser":1,"frame":"main","fetch":{"method":"GET","url":"https://elsewhere.test/"},"status":null})",
      R"({"browser":1,"frame":"main","console":"GET https://elsewhere.test/: TypeError: Failed to fetch"})",
      R"({"exit":0})",
  };
  std::string expected;
  for (const std::string& line : lines) expected += line + "\n";
  EXPECT_EQ(run.out, expected);
}

// --rules also answers cefQuery, so a page's query() needs no scenario.
TEST(RoutesTest, RulesAnswerThePagesQueries) {
  const std::string rules = WriteTemp(
      "query-rules.json",
      R"({"rules": [{"request": "user:current", "success": "Ada"}]})");
  const std::string page = WriteTemp(
      "query.js",
      "cefQuery({request: 'user:current', onSuccess: (r) => "
      "cef_execute_command('user:' + r)});");
  const ToolRun run = RunTool({"--rules", rules, page});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"("args":[{"string":"user:Ada"}])"),
            std::string::npos)
      << run.out;
}

// The example of docs/page-authors.md: a form filled, ticked and
// submitted by user actions alone, its fetch answered by a route.
TEST(RoutesTest, AFormIsTestedEndToEndByUserActions) {
  const ToolRun run = RunTool(
      {"--scenario", std::string(PELLUCID_SOURCE_DIR) +
                         "/examples/sign-up/sign-up.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            ReadFile(std::string(PELLUCID_SOURCE_DIR) +
                     "/tests/e2e/sign-up.expected.jsonl"));
}

// Validation runs before submission: without the required checkbox the
// form is not submitted, and nothing is fetched.
TEST(RoutesTest, AnInvalidFormIsNotSubmitted) {
  const std::string dir = std::string(PELLUCID_SOURCE_DIR) + "/examples/sign-up";
  const std::string scenario = WriteTemp(
      "unchecked.json",
      R"({"pages": [")" + dir + R"(/sign-up.html"],
          "steps": [
            {"do": "fill", "frame": "main", "selector": "#name", "value": "Ada"},
            {"do": "click", "frame": "main", "selector": "#submit"}]})");
  const ToolRun run = RunTool({"--scenario", scenario});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out.find("fetch"), std::string::npos) << run.out;
  EXPECT_EQ(run.out.find("open-account"), std::string::npos) << run.out;
}

// Mistakes in routes, the rules file and pages are found before anything
// runs.
TEST(RoutesTest, BadRoutesAndRulesFilesAreFoundBeforeAnythingRuns) {
  const std::string page = WriteTemp("quiet.js", "");
  struct Bad {
    const char* document;
    const char* message;
  };
  const Bad kBad[] = {
      {R"({"routes": [{"body": "x"}]})",
       "route 1: expected exactly one of \"url\", \"prefix\" and \"regex\""},
      {R"({"routes": [{"url": "a", "status": 100}]})",
       "route 1: \"status\": expected an integer of at least 200"},
      {R"({"routes": [{"url": "a", "status": 600}]})",
       "route 1: \"status\": expected an integer of at least 200"},
      {R"({"routes": [{"url": "a", "body": "x", "file": "y"}]})",
       "route 1: expected one of \"body\" and \"file\""},
      {R"({"routes": [{"url": "a", "file": "no-such-file"}]})",
       "route 1: \"file\": "},
      {R"({"routes": [{"regex": "("}]})", "route 1: \"regex\": "},
      {R"({"routes": [{"url": "a", "flags": "i"}]})",
       "route 1: \"flags\": only a \"regex\" has flags"},
      {R"({"routes": [{"url": "a", "headers": {"x": 1}}]})",
       "route 1: \"headers\": the value of \"x\" is not a string"},
      {R"({"routes": [{"url": "a", "verb": "GET"}]})",
       "route 1: \"verb\": not a field of this step"},
      {R"({"steps": []})", "\"steps\": not a field"},
  };
  for (const Bad& b : kBad) {
    SCOPED_TRACE(b.document);
    const std::string rules = WriteTemp("bad-rules.json", b.document);
    const ToolRun run = RunTool({"--rules", rules, page});
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
  }
  const std::string scenario = WriteTemp("no-pages.json", R"({"pages": []})");
  const ToolRun run = RunTool({"--scenario", scenario});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("\"pages\": expected a list of page files"),
            std::string::npos)
      << run.err;
  const ToolRun both = RunTool({"--rules", page, "--scenario", scenario});
  EXPECT_EQ(both.status, 2);
  EXPECT_NE(both.err.find("--rules is for pages"), std::string::npos)
      << both.err;
}

}  // namespace
