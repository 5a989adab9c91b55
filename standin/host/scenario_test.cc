/*
 * Tests ParseScenario without starting a sub-process. One test parses a valid document and checks
 * that names have become frame ids, that left-out fields have their defaults and that rules match
 * as written. The other feeds in a table of faulty documents, each of which must be rejected with
 * a message that names the place at fault. Both tests rely on steps and rules being counted from 1
 * in messages, while the vectors are indexed from 0.
 */
#include "host/scenario.h"

#include <string>

#include "gtest/gtest.h"

namespace cef_standin {
namespace host {
namespace {

using Action = ScenarioStep::Action;

// The order of the steps matters, as the document is checked as a whole: frames come after their
// browser, a context before the script that runs in it, and "main2" only after "main" was
// detached. Frame ids follow the order of the create_frame steps: "main" is 1, "ad" 2 and "main2"
// 3. The doubled backslash in the fourth rule is JSON's escape, so the pattern itself has a single
// one.
constexpr char kValid[] = R"({
  "exit_code": 3,
  "rules": [
    {"request": "ping", "success": "pong"},
    {"prefix": "sub/", "success": ["a", "b"]},
    {"regex": "^x", "failure": {"code": 7, "message": "no"}},
    {"regex": "(?<=x)\\p{L}", "flags": "iu", "success": "y"},
    {"request": "slow"}
  ],
  "steps": [
    {"do": "create_browser"},
    {"do": "create_frame", "name": "main", "url": "https://a.test/"},
    {"do": "create_frame", "name": "ad", "parent": "main"},
    {"do": "create_context", "frame": "main"},
    {"do": "create_context", "frame": "ad"},
    {"do": "run", "frame": "ad", "script": "cef_notify_is_ready();"},
    {"do": "focus", "frame": "main", "node": "editable"},
    {"do": "focus", "node": "none"},
    {"do": "send_message", "frame": "main", "name": "host.hello",
     "args": [{"int": 1}, {"double": "NaN"}, {"list": [{"dict": {"k": {"null": null}}}]}]},
    {"do": "answer", "request": "slow", "success": "late", "optional": true},
    {"do": "detach_frame", "frame": "main"},
    {"do": "create_frame", "name": "main2"},
    {"do": "destroy_browser", "browser": 1}
  ]
})";

// The assertions below pick rules and steps by index, so a line added to or moved in kValid shifts
// them.
TEST(ScenarioTest, AValidDocumentBecomesResolvedSteps) {
  Scenario scenario;
  std::string error;
  ASSERT_TRUE(ParseScenario(kValid, ".", &scenario, &error)) << error;
  EXPECT_EQ(scenario.process_type, "renderer");
  EXPECT_EQ(scenario.exit_code, 3);
  ASSERT_EQ(scenario.rules.size(), 5u);
  std::string problem;
  // The pattern wants a letter with an "x" just before it. U+00C9 is a letter outside ASCII, so
  // this match needs \p{L} to work on Unicode, which takes the "u" flag.
  EXPECT_EQ(scenario.rules[3].Test(u"x\u00c9", 1000, &problem),
            QueryRule::Match::kYes);
  // Index 3 is "rule 4". The literal's four backslashes stand for two in the text: Describe
  // escapes the pattern's single backslash.
  EXPECT_EQ(scenario.rules[3].Describe(),
            "rule 4 (regex \"(?<=x)\\\\p{L}\", flags \"iu\")");
  ASSERT_EQ(scenario.steps.size(), 13u);
  // The third step makes "ad": its parent "main" was resolved to id 1, it got the next id, 2, and
  // its url is the default because the document gives none.
  const ScenarioStep& child = scenario.steps[2];
  EXPECT_EQ(child.action, Action::kCreateFrame);
  EXPECT_EQ(child.parent_frame_id, 1);
  EXPECT_EQ(*child.frame_id, 2);
  EXPECT_EQ(child.url, "about:blank");
  EXPECT_EQ(*scenario.steps[5].frame_id, 2);
  EXPECT_EQ(scenario.steps[5].script, u"cef_notify_is_ready();");
  EXPECT_EQ(scenario.steps[6].node, wire::FocusNode::kEditable);
  // A focus step without a frame stays without one; it does not fall back to the main frame.
  EXPECT_FALSE(scenario.steps[7].frame_id.has_value());
  EXPECT_EQ(scenario.steps[8].message.arguments.size(), 3u);
  EXPECT_EQ(scenario.steps[9].rule->Test(u"slow", 1000, &problem),
            QueryRule::Match::kYes);
  EXPECT_TRUE(scenario.steps[9].optional);
  // After the main frame was detached a new main frame may come.
  EXPECT_EQ(*scenario.steps[11].frame_id, 3);
  EXPECT_EQ(scenario.frame_names.at({1, 2}), "ad");
}

TEST(ScenarioTest, FaultsNameTheStepAndTheField) {
  // These are steps 1 and 2, so a step appended to them is reported as step 3, and a second one as
  // step 4.
  const std::string browser_and_main =
      R"({"do":"create_browser"},{"do":"create_frame","name":"main"})";
  struct Case {
    std::string document;
    const char* error;
  } cases[] = {
      {"[1]", "expected a JSON object"},
      {"{", "not a JSON document"},
      {R"({"steps":[], "exit": 1})", R"(scenario: "exit": not a field)"},
      {R"({"exit_code": 1.5, "steps":[]})",
       R"("exit_code": expected an integer of at most 255)"},
      {R"({"exit_code": 256, "steps":[]})",
       R"("exit_code": expected an integer of at most 255)"},
      {"{\n  \"steps\": [\n    {\"do\" \"x\"}]}",
       "3:13: not a JSON document: syntax error"},
      {R"({})", R"("steps": missing)"},
      {R"({"process":"gpu-process","steps":[{"do":"create_browser"}]})",
       "leave the steps empty"},
      {R"({"rules":[{"success":"x"}],"steps":[]})",
       R"(rule 1: expected exactly one of "request")"},
      {R"({"rules":[{"regex":"(","success":"x"}],"steps":[]})",
       R"(rule 1: "regex": not a regular expression)"},
      {R"({"rules":[{"regex":"a","flags":"gx","success":"x"}],"steps":[]})",
       R"(rule 1: "flags": not a regular expression: invalid regular)"},
      {R"({"rules":[{"regex":"\\p{Nope}","flags":"u","success":"x"}],"steps":[]})",
       R"(rule 1: "regex": not a regular expression: SyntaxError)"},
      {R"({"rules":[{"prefix":"a","flags":"i","success":"x"}],"steps":[]})",
       R"(rule 1: "flags": only a "regex" rule has flags)"},
      {R"({"steps":[{"do":"answer","request":"a","success":"b","optional":1}]})",
       R"(step 1 (answer): "optional": expected true or false)"},
      {R"({"rules":[{"request":"a","failure":{"message":"m"}}],"steps":[]})",
       R"(rule 1: "failure": "code": missing)"},
      {R"({"steps":[{"do":"fly"}]})", R"(step 1: "do": unknown action "fly")"},
      {R"({"steps":[{"create_browser":1}]})", R"(step 1: "do": missing)"},
      {R"({"steps":[{"do":"create_frame","name":"main"}]})",
       R"(step 1 (create_frame): "browser": no browser 1)"},
      {R"({"steps":[{"do":"create_browser","browser":0}]})",
       R"("browser": expected an integer of at least 1)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"create_frame","name":"main2"}]})",
       R"(step 3 (create_frame): "parent": missing: browser 1 has its main)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"create_frame","name":"main","parent":"main"}]})",
       R"("name": browser 1 has a frame "main" already)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"run","frame":"main","script":"1"}]})",
       R"(step 3 (run): "frame": the frame has no script context)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"create_context","frame":"mian"}]})",
       R"(step 3 (create_context): "frame": no frame "mian" in browser 1)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"detach_frame","frame":"main"},{"do":"focus","frame":"main","node":"none"}]})",
       R"(step 4 (focus): "frame": frame "main" was detached)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"focus","node":"input"}]})",
       R"(step 3 (focus): "node": expected "editable")"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"send_message","frame":"main","name":"m","args":[{"int":2147483648}]}]})",
       R"(step 3 (send_message): "args": [0]: {"int": ...} is not an entry)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"send_message","name":"m"}]})",
       R"(step 3 (send_message): "frame": missing (expected a string))"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"create_context","frame":"main","script":"x"}]})",
       R"(step 3 (create_context): "script": not a field of this step)"},
      {R"({"steps":[)" + browser_and_main +
           R"(,{"do":"create_context","frame":"main"},{"do":"run","frame":"main","file":"no/such.js"}]})",
       R"(step 4 (run): "file": cannot read)"},
      {R"({"steps":[{"do":"answer","request":"a"}]})",
       R"(step 1 (answer): an answer step needs)"},
  };
  for (const Case& c : cases) {
    // Names the document in a failure's output, as all cases share the same two expectations.
    SCOPED_TRACE(c.document);
    Scenario scenario;
    std::string error;
    // The base directory does not exist, so the relative "no/such.js" of the file case can't be
    // read.
    EXPECT_FALSE(ParseScenario(c.document, "/nonexistent", &scenario, &error));
    EXPECT_NE(error.find(c.error), std::string::npos) << error;
  }
}

}  // namespace
}  // namespace host
}  // namespace cef_standin
