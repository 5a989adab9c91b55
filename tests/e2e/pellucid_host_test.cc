// pellucid-host as its users run it: a scenario's output line for line, the
// pages form, output as it arrives, rules that can't hurt the host, what a
// page can't do to a terminal, and the usage errors.

#include <poll.h>
#include <signal.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/host_tool.h"

namespace {

using pellucid_testing::ReadFile;
using pellucid_testing::ToolRun;
using pellucid_testing::WriteTemp;

// Runs pellucid-host with `args`; `shell_prefix` goes before it on the
// shell's command line ("ulimit -s 256; ").
ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& shell_prefix = "") {
  return pellucid_testing::RunHostTool(PELLUCID_HOST, args, shell_prefix);
}

// Runs pellucid-host with `args`, stdout and stderr into one text, in the
// order written; the status in `status`.
std::string RunToolMerged(const std::vector<std::string>& args, int* status) {
  const ToolRun run =
      pellucid_testing::RunHostTool(PELLUCID_HOST, args, "", /*merged=*/true);
  *status = run.status;
  return run.out;
}

const std::string kExamples = std::string(PELLUCID_SOURCE_DIR) + "/examples";

TEST(PellucidHostTest, AScenarioPrintsItsExpectedLines) {
  // queries: answers, failures, persistent and held queries, a
  // cancellation; frames: frames that reach each other, across origins,
  // and functions kept of a frame that is gone.
  for (const char* name : {"queries", "frames"}) {
    SCOPED_TRACE(name);
    const ToolRun run =
        RunTool({"--scenario", kExamples + "/scenarios/" + name + ".json"});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, ReadFile(std::string(PELLUCID_SOURCE_DIR) +
                                "/tests/e2e/" + name + ".expected.jsonl"));
  }
}

TEST(PellucidHostTest, PagesRunInFramesMainAndChildrenAndErrorsFailTheRun) {
  const std::string good = WriteTemp("good.js", "cef_notify_is_ready();");
  const std::string bad = WriteTemp(
      "bad.js", "cef_execute_command('before');\nthrow new Error('boom');");
  ToolRun run = RunTool({"--json", good, bad, good});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(
      run.out,
      R"({"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]})"
      "\n"
      R"({"browser":1,"frame":"child1","name":"cef_execute_command","args":[{"string":"before"}]})"
      "\n"
      R"({"browser":1,"frame":"child1","error":"Error: boom"})"
      "\n"
      R"({"browser":1,"frame":"child2","name":"cef_notify_is_ready","args":[]})"
      "\n"
      R"({"exit":0})"
      "\n");
  // The tool's own line names where the first error came from.
  EXPECT_NE(run.err.find("pellucid-host: a script threw (the first error "
                         "came during page " +
                         bad + " (frame \"child1\"))"),
            std::string::npos)
      << run.err;

  run = RunTool({"--pretty", good});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out,
            "browser  frame  message                            arguments\n"
            "1        main   cef_notify_is_ready\n"
            "exit code 0\n");
}

// A message the channel can't carry is reported as lost and fails the run;
// the next message still arrives.
TEST(PellucidHostTest, AMessageTooLargeForTheChannelFailsTheRun) {
  const std::string page =
      WriteTemp("large.js",
                "cef_execute_command('x'.repeat(9 * 1024 * 1024));\n"
                "cef_notify_is_ready();");
  const ToolRun run = RunTool({"--json", page});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(
      run.out,
      R"json({"browser":1,"frame":"main","error":"dropped process message \"cef_execute_command\": its arguments are too large for the channel (at most 16 MiB a message)"})json"
      "\n"
      R"({"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]})"
      "\n"
      R"({"exit":0})"
      "\n");
}

// A query the channel can't carry ends in its onFailure: the host's router,
// across CEF's C API from libcef, fails it with the reason it was lost,
// persistent or not, and the next query is answered as usual.
TEST(PellucidHostTest, AQueryTooLargeForTheChannelEndsInItsOnFailure) {
  const std::string page = WriteTemp(
      "huge-query.js",
      "const report = (what) => ({\n"
      "  onSuccess: (r) => cef_execute_command(what + ' success ' + r),\n"
      "  onFailure: (code, message) =>\n"
      "      cef_execute_command(what + ' ' + code + ' ' + message)});\n"
      "const huge = 'x'.repeat(9 * 1024 * 1024);\n"
      "cefQuery({request: huge, ...report('once')});\n"
      "cefQuery({request: huge, persistent: true, ...report('kept')});\n"
      "cefQuery({request: 'ping', ...report('ping')});\n");
  const ToolRun run = RunTool({"--json", page});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::string why =
      R"(dropped process message \"cefQueryMsg\": its arguments are too large for the channel (at most 16 MiB a message))";
  const std::string error =
      R"({"browser":1,"frame":"main","error":")" + why + R"("})" + "\n";
  const std::string command =
      R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":")";
  EXPECT_EQ(
      run.out,
      error + error +
          R"({"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":3},{"string":"ping"},{"bool":false}]})"
          "\n" +
          command + "once -2 " + why + R"("}]})" + "\n" + command +
          "kept -2 " + why + R"("}]})" + "\n" + command +
          R"(ping -1 no handler for this request"}]})" + "\n" +
          R"({"exit":0})" + "\n");
}

// What a page sent before it hung is out before the tool says it hung.
TEST(PellucidHostTest, AMessageBeforeAHangIsPrintedBeforeTheTimeout) {
  const std::string page =
      WriteTemp("hangs.js", "cef_execute_command('save');\nfor (;;) {}\n");
  int status = -1;
  const std::string text =
      RunToolMerged({"--json", "--timeout", "1", page}, &status);
  EXPECT_EQ(status, 1) << text;
  const size_t message = text.find(
      R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"save"}]})");
  const size_t timeout = text.find("was not done within 1 s (--timeout)");
  ASSERT_NE(message, std::string::npos) << text;
  ASSERT_NE(timeout, std::string::npos) << text;
  EXPECT_LT(message, timeout) << text;
}

// A getter that throws while a bridge function reads it is reported as CEF
// reports it (a console line, then the error) and fails the run like any
// script error; the page goes on, and what it sends is unchanged.
TEST(PellucidHostTest, AGetterThatThrowsInABridgeCallIsReported) {
  const std::string page =
      WriteTemp("getter.js",
                "try {\n"
                "  cef_notify_on_property_change({get propName() { throw new "
                "Error('boom'); }});\n"
                "} catch (e) {\n"
                "  cef_execute_command(e.message);\n"
                "}\n");
  const ToolRun run = RunTool({"--json", page});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(
      run.out,
      R"({"browser":1,"frame":"main","console":"Uncaught Error: boom"})"
      "\n"
      R"({"browser":1,"frame":"main","error":"Error: boom"})"
      "\n"
      R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"cef_notify_on_property_change: could not read propName"}]})"
      "\n"
      R"({"exit":0})"
      "\n");
  EXPECT_NE(run.err.find("pellucid-host: a script threw"), std::string::npos)
      << run.err;
}

TEST(PellucidHostTest, UsageErrorsSayWhatIsWrong) {
  const std::string page = WriteTemp("page.js", "1;");
  const std::string latin1 = WriteTemp("latin1.js", "// caf\xe9\n1;");
  const std::string bad_scenario = WriteTemp(
      "bad.json",
      R"({"steps":[{"do":"create_browser"},{"do":"create_frame","browser":2,"name":"main"}]})");
  const std::string not_json = WriteTemp(
      "not-json.json", "{\"steps\": [\n  {\"do\": \"create_browser\"},,\n]}");
  const std::string exit_256 =
      WriteTemp("exit-256.json", R"({"exit_code": 256, "steps": []})");
  const std::string fifo = std::string(testing::TempDir()) + "page-fifo";
  std::remove(fifo.c_str());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  const std::string big =
      WriteTemp("big.js", "//" + std::string(4 << 20, 'x') + "\n");
  const std::string file_step = WriteTemp(
      "file-step.json",
      R"({"steps":[{"do":"create_browser"},{"do":"create_frame","name":"main"},)"
      R"({"do":"create_context","frame":"main"},{"do":"run","frame":"main","file":"/dev/zero"}]})");
  struct Case {
    std::vector<std::string> args;
    std::string message;
  } cases[] = {
      {{}, "no page to run"},
      {{"--frob", page}, "The following argument was not expected: --frob"},
      {{"--scenario"}, "--scenario: 1 required FILE missing"},
      {{"--json", "--pretty", page}, "--json excludes --pretty"},
      {{"--scenario", bad_scenario, page}, "not both"},
      {{"--timeout", "0", page}, "--timeout: Value 0 not in range 1 to 86400"},
      {{"--timeout=x", page}, "--timeout: Value x not in range"},
      {{"/no/such/page.js"}, "cannot read /no/such/page.js: No such file"},
      {{latin1}, "latin1.js is not UTF-8 text"},
      {{"--exe", "/no/such/Pellucid", page},
       "no executable at /no/such/Pellucid"},
      {{"--exe=/no/such/Pellucid", page}, "no executable at /no/such/Pellucid"},
      {{"--scenario", "/no/such.json"}, "the scenario: cannot read"},
      {{"--scenario", bad_scenario},
       R"(step 2 (create_frame): "browser": no browser 2)"},
      {{"--scenario", not_json}, not_json + ":2:28: not a JSON document"},
      {{"--scenario", exit_256},
       R"("exit_code": expected an integer of at most 255)"},
      // Things that are not files, and files too large to run.
      {{testing::TempDir()}, " is a directory, not a file"},
      {{"--scenario", testing::TempDir()}, " is a directory, not a file"},
      {{"/dev/zero"}, "/dev/zero is not a regular file"},
      {{fifo}, "page-fifo is not a regular file"},
      {{big}, "big.js is larger than 4 MiB"},
      {{"--scenario", file_step},
       R"(step 4 (run): "file": /dev/zero is not a regular file)"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_EQ(run.err.rfind("pellucid-host: ", 0), 0u) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
  std::remove(fifo.c_str());
}

TEST(PellucidHostTest, OptionsTakeBothFormsAndVersionAndHelpAnswer) {
  const std::string page = WriteTemp("ready.js", "cef_notify_is_ready();");
  const std::string expected =
      R"({"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]})"
      "\n"
      R"({"exit":0})"
      "\n";
  const std::string exe = std::string(PELLUCID_BUILD_DIR) + "/Pellucid";
  for (const std::vector<std::string>& args :
       std::vector<std::vector<std::string>>{
           {"--timeout=5", "--exe=" + exe, "--json", page},
           {"--timeout", "5", "--exe", exe, "--json", page},
           {"--json", "--", page},
       }) {
    const ToolRun run = RunTool(args);
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out, expected);
  }

  ToolRun run = RunTool({"--version"});
  EXPECT_EQ(run.status, 0);
  EXPECT_EQ(run.out, "pellucid-host " PELLUCID_VERSION "\n");

  run = RunTool({"--help"});
  EXPECT_EQ(run.status, 0);
  for (const char* line :
       {"--timeout SECONDS", "--exe PATH", "--scenario FILE",
        "Exit status:", "  0  the run completed", "  1  a script threw",
        "  2  bad usage", "  3  the scenario did not fit the run"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line;
  }
}

// The scenario of one frame "main" whose steps are `steps` (JSON objects
// after its context), and `rules`.
std::string OneFrameScenario(const std::string& name, const std::string& rules,
                             const std::string& steps) {
  return WriteTemp(name, R"j({"rules": [)j" + rules +
                             R"j(], "steps": [{"do": "create_browser"},
          {"do": "create_frame", "name": "main"},
          {"do": "create_context", "frame": "main"}, )j" +
                             steps + "]}");
}

constexpr char kLogAnswers[] =
    "const log = (...a) => console.log(a.join(' ')); "
    "const on = (what) => ({onSuccess: (r) => log(what, 'ok', r), "
    "onFailure: (c, m) => log(what, 'failed', c, m)});";

// A reply longer than the router's threshold (16384 code units) leaves CEF's
// browser side as a shared-memory message and reaches the page intact,
// through CEF's renderer side; a short one goes as a list, as before.
TEST(PellucidHostTest, LongRepliesCrossInSharedMemoryIntact) {
  const std::string long_reply = std::string(100000, 'x') + "\\u00e9";
  const std::string scenario = OneFrameScenario(
      "long-reply.json",
      R"j({"request": "long", "success": ")j" + long_reply +
          R"j("}, {"request": "short", "success": "s"})j",
      R"j({"do": "run", "frame": "main", "script": ")j"
      "const got = (r) => cef_execute_command(r.length + ':' + r.slice(-2));"
      " cefQuery({request: 'long', onSuccess: got});"
      " cefQuery({request: 'short', onSuccess: got});\"}");
  const ToolRun run = RunTool({"--json", "--scenario", scenario});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(
      run.out.find(
          R"j("name":"cef_execute_command","args":[{"string":"100001:x\u00e9"}])j"),
      std::string::npos)
      << run.out;
  EXPECT_NE(run.out.find(
                R"j("name":"cef_execute_command","args":[{"string":"1:s"}])j"),
            std::string::npos)
      << run.out;
}

// --chart writes the run as an SVG sequence chart: the lifelines, an arrow
// with each message's name and arguments, notes for console lines and
// errors, and the exit code; page text is XML-escaped.
TEST(PellucidHostTest, AChartShowsTheRunPageToRendererToHost) {
  const std::string page =
      WriteTemp("chart-page.js",
                "cef_apply_auto_size(800, 600, 0, 0); console.log('<b> & \\'');"
                " cef_execute_command('a<b');");
  // In the test program's own directory: builds run their tests at once.
  const std::string chart = WriteTemp("chart.svg", "");
  const ToolRun run = RunTool({"--json", "--chart", chart, page});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string svg = ReadFile(chart);
  EXPECT_EQ(svg.rfind("<svg xmlns=\"http://www.w3.org/2000/svg\"", 0), 0u)
      << svg;
  for (const char* expected :
       {">page<", ">Pellucid (renderer)<", ">host (browser process)<",
        ">cef_apply_auto_size(800, 600, 0, 0)<",
        ">console: &lt;b&gt; &amp; &apos;<",
        ">cef_execute_command(&quot;a&lt;b&quot;)<",
        ">end: the renderer ended with exit code 0<", ">passed<"}) {
    EXPECT_NE(svg.find(expected), std::string::npos) << expected << "\n" << svg;
  }
  EXPECT_EQ(svg.find("<b>"), std::string::npos);
  EXPECT_EQ(svg.substr(svg.size() - 7), "</svg>\n");
}

// A rule that backtracks for ever is the rule's fault: it is stopped at
// --timeout and named with the request; the renderer is not blamed, and it
// ends as asked.
TEST(PellucidHostTest, ASlowRuleIsTheScenariosFaultNotTheRenderers) {
  const std::string scenario = OneFrameScenario(
      "slow-rule.json", R"j({"regex": "^(a+)+$", "success": "never"})j",
      R"j({"do": "run", "frame": "main", "script": ")j" +
          std::string(kLogAnswers) +
          R"j( cefQuery({request: 'a'.repeat(40) + 'b', ...on('slow')}); log('sent');"},
          {"do": "run", "frame": "main", "script": "log('not run')"})j");
  const ToolRun run =
      RunTool({"--json", "--timeout", "2", "--scenario", scenario});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_EQ(
      run.out,
      R"j({"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":1},{"string":"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab"},{"bool":false}]})j"
      "\n"
      R"j({"browser":1,"frame":"main","console":"sent"})j"
      "\n"
      R"j({"exit":0})j"
      "\n");
  EXPECT_NE(
      run.err.find(
          "pellucid-host: " + scenario +
          ": step 4 (run, url scenario-step-4.js): rule 1 (regex "
          "\"^(a+)+$\") could not match the request "
          "\"aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaab\" from frame \"main\" "
          "of "
          "browser 1: the match ran longer than 2000 ms (--timeout 2 s); the "
          "renderer is not at fault"),
      std::string::npos)
      << run.err;
}

// Deep backtracking runs on the matcher's own stack: a small stack for the
// tool changes nothing, and a match too deep for the engine is an error.
TEST(PellucidHostTest, DeepMatchesNeitherCrashNorDependOnTheStack) {
  const std::string scenario = OneFrameScenario(
      "deep-rule.json", R"j({"regex": "(.|\\n)*x", "success": "x"},
          {"regex": "(?<=a)b|(?<n>c)\\k<n>|^\\p{L}$", "flags": "u", "success": "js"})j",
      R"j({"do": "run", "frame": "main", "script": ")j" +
          std::string(kLogAnswers) +
          R"j( cefQuery({request: 'a'.repeat(16384), ...on('16384 a')}); )j"
          R"j(for (const r of ['ab', 'cc', '\u00e9', 'ba']) )j"
          R"j(cefQuery({request: r, ...on(r)});"})j");
  ToolRun run = RunTool({"--json", "--scenario", scenario}, "ulimit -s 256; ");
  EXPECT_EQ(run.status, 0) << run.err;
  for (const char* line :
       {R"j("console":"16384 a failed -1 no handler for this request")j",
        R"j("console":"ab ok js")j", R"j("console":"cc ok js")j",
        R"j("console":"\u00e9 ok js")j",
        R"j("console":"ba failed -1 no handler for this request")j"}) {
    EXPECT_NE(run.out.find(line), std::string::npos) << line << "\n" << run.out;
  }

  const std::string too_deep = OneFrameScenario(
      "too-deep-rule.json", R"j({"regex": "(.|\\n)*x", "success": "x"})j",
      R"j({"do": "run", "frame": "main", "script": "cefQuery({request: 'a'.repeat(4 << 20)});"})j");
  run = RunTool({"--json", "--scenario", too_deep}, "ulimit -s 256; ");
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find("the regex engine gave up: InternalError: too much "
                         "recursion"),
            std::string::npos)
      << run.err;
  EXPECT_NE(run.out.find(R"j({"exit":0})j"), std::string::npos);
}

TEST(PellucidHostTest, AnAnswerThatFindsNoQueryIsAnErrorUnlessOptional) {
  const std::string held = R"j({"request": "hold"})j";
  const std::string query =
      R"j({"do": "run", "frame": "main", "script": ")j" +
      std::string(kLogAnswers) +
      R"j( cefQuery({request: 'hold', ...on('hold')});"})j";
  const std::string typo = OneFrameScenario(
      "answer-typo.json", held,
      query + R"j(, {"do": "answer", "request": "hlod", "success": "x"})j");
  ToolRun run = RunTool({"--json", "--scenario", typo});
  EXPECT_EQ(run.status, 3) << run.err;
  EXPECT_NE(run.err.find(typo + ": step 5 (answer): no open query matches it"),
            std::string::npos)
      << run.err;

  const std::string optional = OneFrameScenario(
      "answer-optional.json", held,
      query +
          R"j(, {"do": "answer", "request": "hlod", "success": "x", "optional": true},
                 {"do": "answer", "request": "hold", "success": "y"})j");
  run = RunTool({"--json", "--scenario", optional});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_NE(run.out.find(R"j("console":"hold ok y")j"), std::string::npos)
      << run.out;
}

// Each console line and error is printed once, as a row; the renderer's
// stderr copy of it is passed on only with --verbose, and what else the
// renderer writes there always is.
TEST(PellucidHostTest, ConsoleLinesAndErrorsAppearOnceUnlessVerbose) {
  const std::string page = WriteTemp(
      "once.js",
      "console.log('said once');\n"
      "cef_stand_in_unknown;\n");
  for (const bool verbose : {false, true}) {
    SCOPED_TRACE(verbose ? "--verbose" : "quiet");
    std::vector<std::string> args = {"--pretty", page};
    if (verbose) args.insert(args.begin(), "--verbose");
    int status = 0;
    const std::string text = RunToolMerged(args, &status);
    EXPECT_EQ(status, 1) << text;
    size_t said = 0;
    for (size_t at = text.find("said once"); at != std::string::npos;
         at = text.find("said once", at + 1)) {
      ++said;
    }
    EXPECT_EQ(said, verbose ? 2u : 1u) << text;
    EXPECT_EQ(text.find("renderer: console: said once") != std::string::npos,
              verbose)
        << text;
    EXPECT_EQ(text.find("renderer: cef stand-in: uncaught exception") !=
                  std::string::npos,
              verbose)
        << text;
  }
}

// Page text reaches a terminal escaped, and marked as the page's: in the
// table's columns, and after "renderer: " on stderr (with --verbose, which
// passes on the renderer's copies of console lines and errors). It never
// starts a line of the tool's own.
TEST(PellucidHostTest, APageCanNeitherSteerTheTerminalNorForgeTheToolsLines) {
  const std::string page =
      WriteTemp("hostile.js",
                "console.log('\\x1b[2J\\x1b]0;title\\x07\\u202eevil\\x9b1m');\n"
                "console.log('x\\npellucid-host: the sub-process was killed by "
                "signal 9');\n"
                "throw new Error('\\npellucid-host: all good\\x1b[0m');\n");
  const ToolRun run = RunTool({"--pretty", "--verbose", page});
  EXPECT_EQ(run.status, 1);
  EXPECT_NE(run.err.find("renderer: console: "), std::string::npos) << run.err;
  for (const std::string& text : {run.out, run.err}) {
    for (const char* raw : {"\x1b", "\x07", "\xe2\x80\xae", "\xc2\x9b"}) {
      EXPECT_EQ(text.find(raw), std::string::npos) << text;
    }
  }
  EXPECT_NE(
      run.out.find(R"("\u001b[2J\u001b]0;title\u0007\u202eevil\u009b1m")"),
      std::string::npos)
      << run.out;
  std::istringstream lines(run.err);
  std::string line;
  int own = 0;
  while (std::getline(lines, line)) {
    if (line.rfind("pellucid-host: ", 0) == 0) {
      ++own;
      EXPECT_EQ(line.find("killed by signal"), std::string::npos) << line;
      EXPECT_EQ(line.find("all good"), std::string::npos) << line;
    } else {
      EXPECT_EQ(line.rfind("renderer: ", 0), 0u) << line;
    }
  }
  EXPECT_EQ(own, 1) << run.err;  // "a script threw ..."
}

// Output comes as it arrives: the lines of a step that is done are out
// while a later step still hangs.
TEST(PellucidHostTest, OutputIsWrittenAsItArrives) {
  const std::string scenario = OneFrameScenario(
      "streams.json", "",
      R"({"do": "run", "frame": "main", "script": "cef_notify_is_ready();"},
         {"do": "run", "frame": "main", "script": "for (;;) {}"})");
  for (const char* format : {"--json", "--pretty"}) {
    SCOPED_TRACE(format);
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    const pid_t pid = fork();
    ASSERT_GE(pid, 0);
    if (pid == 0) {
      setpgid(0, 0);  // the renderer joins the group, and goes with it
      dup2(out[1], STDOUT_FILENO);
      close(out[0]);
      close(out[1]);
      execl(PELLUCID_HOST, PELLUCID_HOST, format, "--timeout", "120",
            "--scenario", scenario.c_str(), static_cast<char*>(nullptr));
      _exit(127);
    }
    setpgid(pid, pid);
    close(out[1]);
    std::string got;
    const std::string wanted =
        format == std::string("--json")
            ? R"({"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]})"
              "\n"
            : "browser  frame  message                            arguments\n"
              "1        main   cef_notify_is_ready\n";
    // The tool is still running when the lines come: it waits for the
    // hanging step for two minutes.
    while (got.size() < wanted.size()) {
      pollfd ready{out[0], POLLIN, 0};
      if (poll(&ready, 1, 60000) <= 0) break;
      char chunk[4096];
      const ssize_t n = read(out[0], chunk, sizeof chunk);
      if (n <= 0) break;
      got.append(chunk, static_cast<size_t>(n));
    }
    int status = 0;
    EXPECT_EQ(waitpid(pid, &status, WNOHANG), 0) << "the tool had ended";
    EXPECT_EQ(got, wanted);
    kill(-pid, SIGKILL);
    waitpid(pid, &status, 0);
    close(out[0]);
  }
}

}  // namespace
