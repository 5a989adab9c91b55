// pellucid-host as its users run it: a scenario's output line for line, the
// pages form, and the usage errors.

#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"

namespace {

struct ToolRun {
  int status = -1;
  std::string out;
  std::string err;
};

std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

std::string Quote(const std::string& arg) {
  std::string quoted = "'";
  for (char c : arg)
    quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
  return quoted + "'";
}

// Runs pellucid-host with `args`, stdout and stderr to files.
ToolRun RunTool(const std::vector<std::string>& args) {
  char dir[] = "/tmp/pellucid-host-test-XXXXXX";
  EXPECT_NE(mkdtemp(dir), nullptr);
  const std::string out = std::string(dir) + "/out";
  const std::string err = std::string(dir) + "/err";
  std::string command = Quote(PELLUCID_HOST);
  for (const std::string& arg : args) command += " " + Quote(arg);
  command += " >" + Quote(out) + " 2>" + Quote(err) + " </dev/null";
  const int raw = std::system(command.c_str());
  ToolRun run;
  run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
  run.out = ReadFile(out);
  run.err = ReadFile(err);
  std::remove(out.c_str());
  std::remove(err.c_str());
  rmdir(dir);
  return run;
}

std::string WriteTemp(const std::string& name, const std::string& text) {
  const std::string path = std::string(testing::TempDir()) + name;
  std::ofstream(path) << text;
  return path;
}

const std::string kExamples = std::string(PELLUCID_SOURCE_DIR) + "/examples";

TEST(PellucidHostTest, AScenarioPrintsItsExpectedLines) {
  const ToolRun run =
      RunTool({"--scenario", kExamples + "/scenarios/queries.json"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, ReadFile(std::string(PELLUCID_SOURCE_DIR) +
                              "/tests/e2e/queries.expected.jsonl"));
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
  const std::string page = WriteTemp(
      "large.js",
      "cef_execute_command('x'.repeat(9 * 1024 * 1024));\n"
      "cef_notify_is_ready();");
  const ToolRun run = RunTool({"--json", page});
  EXPECT_EQ(run.status, 1) << run.err;
  EXPECT_EQ(
      run.out,
      R"({"browser":1,"frame":"main","error":"dropped process message \"cef_execute_command\": its arguments are too large or nested too deep for the channel"})"
      "\n"
      R"({"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]})"
      "\n"
      R"({"exit":0})"
      "\n");
}

TEST(PellucidHostTest, UsageErrorsSayWhatIsWrong) {
  const std::string page = WriteTemp("page.js", "1;");
  const std::string latin1 = WriteTemp("latin1.js", "// caf\xe9\n1;");
  const std::string bad_scenario = WriteTemp(
      "bad.json",
      R"({"steps":[{"do":"create_browser"},{"do":"create_frame","browser":2,"name":"main"}]})");
  struct Case {
    std::vector<std::string> args;
    const char* message;
  } cases[] = {
      {{}, "no page to run"},
      {{"--frob", page}, "unknown option --frob"},
      {{"--scenario"}, "--scenario needs a value"},
      {{"--json", "--pretty", page}, "exclude each other"},
      {{"--scenario", bad_scenario, page}, "not both"},
      {{"--timeout", "0", page}, "--timeout needs a number"},
      {{"/no/such/page.js"}, "cannot read /no/such/page.js"},
      {{latin1}, "latin1.js is not UTF-8 text"},
      {{"--exe", "/no/such/Pellucid", page},
       "no executable at /no/such/Pellucid"},
      {{"--scenario", "/no/such.json"}, "cannot read the scenario"},
      {{"--scenario", bad_scenario},
       R"(step 2 (create_frame): "browser": no browser 2)"},
  };
  for (const Case& c : cases) {
    std::string joined;
    for (const std::string& arg : c.args) joined += arg + " ";
    SCOPED_TRACE(joined);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

}  // namespace
