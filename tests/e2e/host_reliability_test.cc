// pellucid-host under what its users and their pages do to it: a reader of
// its output that stalls, bad input of every kind, renderers that lie. Each
// gets its exit status and a clear message, and nothing crashes.

#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/browser_process.h"
#include "tests/e2e/host_tool.h"

namespace {

using cef_standin::host::ExitStatus;
using cef_standin::host::LaunchOptions;
using cef_standin::host::BrowserProcess;
using pellucid_testing::ReadFile;
using pellucid_testing::ToolRun;
using pellucid_testing::WriteTemp;

ToolRun RunTool(const std::vector<std::string>& args,
                const std::string& shell_prefix = "") {
  return pellucid_testing::RunHostTool(PELLUCID_HOST, args, shell_prefix);
}

// Whether `pid` has ended and waits for its parent to reap it.
bool Zombie(pid_t pid) {
  const std::string stat = ReadFile("/proc/" + std::to_string(pid) + "/stat");
  const size_t paren = stat.rfind(')');
  return paren != std::string::npos && stat.compare(paren, 4, ") Z ") == 0;
}

// A reader that stalls (a pager, Ctrl-S on a terminal) holds the host in its
// own writes far past --timeout: the run slows down, loses nothing, and the
// renderer is not blamed.
TEST(HostReliabilityTest, AStalledReaderLosesNothingAndBlamesNoOne) {
  constexpr int kMessages = 5000;  // 500 KB of lines: eight pipes full
  const std::string page = WriteTemp(
      "many.js", "for (let i = 0; i < " + std::to_string(kMessages) +
                     "; i++) cef_execute_command('c' + i);");
  const std::string err = std::string(testing::TempDir()) + "stalled.err";
  const std::string command = std::string("'") + PELLUCID_HOST +
                              "' --json --timeout 2 '" + page + "' 2>'" + err +
                              "'";
  FILE* out = popen(command.c_str(), "r");
  ASSERT_NE(out, nullptr);
  sleep(6);  // three times the timeout, with the pipe full
  std::string text;
  char chunk[65536];
  for (size_t n; (n = fread(chunk, 1, sizeof chunk, out)) > 0;)
    text.append(chunk, n);
  const int status = pclose(out);
  ASSERT_TRUE(WIFEXITED(status));
  EXPECT_EQ(WEXITSTATUS(status), 0) << ReadFile(err);
  EXPECT_EQ(ReadFile(err), "");
  size_t lines = 0;
  for (char c : text) lines += c == '\n';
  EXPECT_EQ(lines, kMessages + 1u);  // and {"exit":0}
  EXPECT_NE(text.find("{\"string\":\"c4999\"}"), std::string::npos);
  EXPECT_EQ(text.substr(text.size() - 11), "{\"exit\":0}\n");
}

// A renderer's reports are checked against what the host sent and holds: a
// report for a request never sent or of another kind, an answer given
// twice, a frame or browser the host never had, a new frame with an old id.
// Each breaks the channel with a message, as a broken frame does, and
// nothing of it is recorded.
TEST(HostReliabilityTest, ReportsThatDontFitWhatTheHostSentBreakTheChannel) {
  const struct {
    const char* lie;
    const char* error;
  } kCases[] = {
      {"idle-for-a-request-never-sent",
       "the sub-process sent idle for request 1004, that was never sent"},
      {"idle-for-another-request",
       "the sub-process sent idle for request 3, of another kind"},
      {"idle-twice", "the sub-process sent idle for request 4 twice"},
      {"script-result-for-a-sync",
       "the sub-process sent script_result for request 4, of another kind"},
      {"handled-for-a-sync",
       "the sub-process sent message_handled for request 4, of another kind"},
      {"refused-a-request-never-sent",
       "the sub-process sent request_refused for request 9, that was never "
       "sent"},
      {"frame-made-with-the-main-frames-id",
       "the sub-process reported a new frame with the id of frame 1 of "
       "browser 1, which it has already"},
      {"frame-made-in-a-frame-never-had",
       "the sub-process reported a frame made in frame 49 of browser 1, "
       "which it never had"},
      {"frame-made-in-a-browser-never-had",
       "the sub-process reported a frame made in frame 1 of browser 7, "
       "which it never had"},
      {"console-from-a-frame-never-had",
       "the sub-process sent console_message from frame 99 of browser 1, "
       "which it never had"},
      {"console-from-a-browser-never-had",
       "the sub-process sent console_message from frame 1 of browser 2, "
       "which it never had"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.lie);
    BrowserProcess host;
    LaunchOptions options;
    options.executable = LYING_RENDERER;
    options.extra_arguments = {c.lie};
    options.timeout_ms = 10000;
    ASSERT_TRUE(host.Launch(options)) << host.error();
    host.CreateBrowser(1);
    host.CreateFrame(1, 1, 0, "main", "about:blank");
    host.CreateContext(1);
    EXPECT_FALSE(host.WaitUntilIdle());
    EXPECT_EQ(host.error(), c.error);
    EXPECT_FALSE(host.hung());
    EXPECT_TRUE(host.events().empty());
    host.Finish(/*kill=*/true);
  }
  // The honest renderer passes the same steps.
  BrowserProcess host;
  LaunchOptions options;
  options.executable = LYING_RENDERER;
  ASSERT_TRUE(host.Launch(options)) << host.error();
  host.CreateBrowser(1);
  host.CreateFrame(1, 1, 0, "main", "about:blank");
  host.CreateContext(1);
  EXPECT_TRUE(host.WaitUntilIdle()) << host.error();
  EXPECT_EQ(host.End(7).code, 7);
}

// What a renderer prints on its stdout never joins the tool's output, where
// it could forge a line: it is relayed as its stderr is, marked and escaped.
TEST(HostReliabilityTest, ARenderersStdoutIsRelayedEscapedNotMixedIn) {
  const std::string page = WriteTemp("quiet.js", "1;");
  const ToolRun run = RunTool({"--json", "--exe", LYING_RENDERER, page},
                              "LYING_RENDERER_LIE=stdout ");
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(run.out, "{\"exit\":0}\n");
  EXPECT_EQ(run.err,
            "renderer: {\"exit\":0}\n"
            "renderer: \\u001b[2Jforged\n");
}

// A sub-process that ends leaving a process of its own with the channel
// open has ended all the same: the run ends at once, not at the timeout,
// and that process is killed, with a warning that names it.
TEST(HostReliabilityTest, AGrandchildThatKeepsTheChannelIsKilledNotAHang) {
  BrowserProcess host;
  LaunchOptions options;
  options.executable = LYING_RENDERER;
  options.extra_arguments = {"grandchild-keeps-the-channel"};
  options.timeout_ms = 20000;
  ASSERT_TRUE(host.Launch(options)) << host.error();
  host.CreateBrowser(1);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  const auto start = std::chrono::steady_clock::now();
  const ExitStatus status = host.End(0);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5));
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
  EXPECT_FALSE(host.failed()) << host.error();
  ASSERT_EQ(host.warnings().size(), 1u);
  const std::string& warning = host.warnings()[0];
  EXPECT_EQ(warning.find("the sub-process ended, but process "), 0u) << warning;
  const pid_t grandchild = std::atoi(warning.c_str() + 35);
  ASSERT_GT(grandchild, 0) << warning;
  // Killed; init reaps it soon after.
  bool gone = false;
  for (int i = 0; i < 100 && !gone; ++i) {
    gone = kill(grandchild, 0) != 0 || Zombie(grandchild);
    if (!gone) usleep(10000);
  }
  EXPECT_TRUE(gone) << grandchild;
}

// Each bad input gets its exit status and a message that says what is
// wrong; nothing crashes, nothing runs, and whatever the input quotes
// reaches the terminal escaped.
TEST(HostReliabilityTest, BadInputGetsItsStatusAndAClearMessage) {
  const std::string page = WriteTemp("input.js", "cef_notify_is_ready();");
  int scenarios = 0;
  const auto scenario = [&scenarios](const std::string& text) {
    return WriteTemp("bad-input-" + std::to_string(++scenarios) + ".json",
                     text);
  };
  const struct {
    const char* what;
    std::vector<std::string> args;
    const char* message;
  } kCases[] = {
      {"a number beyond a double",
       {"--scenario", scenario(R"({"exit_code": 1e400, "steps": []})")},
       "not a JSON document we can read: number overflow parsing '1e400'"},
      {"an integer beyond 64 bits, which would wrap to -1",
       {"--scenario",
        scenario(R"({"exit_code": 18446744073709551615, "steps": []})")},
       "\"exit_code\": expected an integer of at most 255"},
      {"an entry's integer beyond 64 bits",
       {"--scenario",
        scenario(R"({"steps": [{"do": "create_browser"},
            {"do": "create_frame", "name": "m"},
            {"do": "send_message", "frame": "m", "name": "n",
             "args": [{"int": 18446744073709551615}]}]})")},
       "step 3 (send_message): \"args\": [0]: {\"int\": ...} is not an entry"},
      {"a key twice",
       {"--scenario",
        scenario(R"({"steps": [{"do": "create_browser", "browser": 1,
                                "browser": 2}]})")},
       "the key \"browser\" is given twice in one object"},
      {"a NUL after the document",
       {"--scenario", scenario(std::string("{\"steps\": []}\0", 14))},
       "not a JSON document: a NUL byte at offset 13"},
      {"a frame name that steers the terminal",
       {"--scenario",
        scenario(R"({"steps": [{"do": "create_browser"},
            {"do": "create_context", "frame": "\u001b[2Jmain"}]})")},
       "\"frame\": no frame \"\\u001b[2Jmain\" in browser 1"},
      {"bytes that are not UTF-8",
       {"--scenario", scenario("{\"steps\": [\xff\x1b[2J]}")},
       "last read: '\"steps\": [\\xff'"},
      {"an empty --timeout=", {"--timeout=", "5", page},
       "--timeout: the value after \"=\" is empty"},
      {"an empty --exe=", {"--exe=", page},
       "--exe: the value after \"=\" is empty"},
      {"an empty --chart=", {"--chart=", page},
       "--chart: the value after \"=\" is empty"},
      {"a chart that would overwrite the page", {"--chart", page, page},
       "would overwrite an input of the run"},
      {"a chart that would overwrite a scenario's script",
       {"--chart", page, "--scenario",
        scenario(R"({"steps": [{"do": "create_browser"},
            {"do": "create_frame", "name": "main"},
            {"do": "create_context", "frame": "main"},
            {"do": "run", "frame": "main", "file": ")" +
                 page + R"("}]})")},
       "would overwrite an input of the run"},
  };
  for (const auto& c : kCases) {
    SCOPED_TRACE(c.what);
    const ToolRun run = RunTool(c.args);
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
    EXPECT_EQ(run.out, "");
    for (unsigned char byte : run.err) {
      EXPECT_TRUE(byte == '\n' || (byte >= 0x20 && byte < 0x7f)) << run.err;
    }
  }
  EXPECT_EQ(ReadFile(page), "cef_notify_is_ready();");
}

// A rule whose match won't stop, even when interrupted, is the scenario's
// fault (status 3); the tool ends without tearing down the engine under
// the running match, and names the rule without printing all of it.
TEST(HostReliabilityTest, AMatchThatWontStopEndsWithStatusThree) {
  std::string pattern;
  for (int i = 0; i < 20000; ++i) pattern += "(a|b)";
  const std::string scenario = WriteTemp(
      "stuck.json",
      R"j({"rules": [{"regex": ")j" + pattern + R"j(", "success": "x"}],
          "steps": [{"do": "create_browser"},
                    {"do": "create_frame", "name": "main"},
                    {"do": "create_context", "frame": "main"},
                    {"do": "run", "frame": "main",
                     "script": "cefQuery({request: 'ab'})"}]})j");
  const ToolRun run = RunTool({"--json", "--timeout", "1", "--scenario",
                               scenario});
  EXPECT_EQ(run.status, 3) << run.err.substr(0, 2000);
  EXPECT_NE(run.err.find("could not match the request \"ab\""),
            std::string::npos);
  EXPECT_NE(run.err.find("... (100000 code units)"), std::string::npos);
  EXPECT_LT(run.err.size(), 2000u);
  EXPECT_EQ(run.out.substr(run.out.size() - 11), "{\"exit\":0}\n");
}

// The chart is XML for any page or scenario text: no character that XML
// forbids (controls, U+FFFE, U+FFFF, lone surrogates) reaches it; each is
// shown escaped.
TEST(HostReliabilityTest, TheChartIsWellFormedForAnyText) {
  const std::string scenario = WriteTemp("chart-text.json", R"j({"steps": [
      {"do": "create_browser"},
      {"do": "create_frame", "name": "m\u0001\uffff"},
      {"do": "create_context", "frame": "m\u0001\uffff"},
      {"do": "run", "frame": "m\u0001\uffff", "script":
       "console.log('\\ufffe\\uffff\\u0001\\ud800<&>'); cef_execute_command('\\ufffe')"}]})j");
  const std::string chart = std::string(testing::TempDir()) + "text.svg";
  const ToolRun run =
      RunTool({"--json", "--chart", chart, "--scenario", scenario});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string svg = ReadFile(chart);
  // Every character is one of XML 1.0's Char production.
  for (size_t i = 0; i < svg.size();) {
    const unsigned char lead = static_cast<unsigned char>(svg[i]);
    const int length = lead < 0x80 ? 1 : lead < 0xe0 ? 2 : lead < 0xf0 ? 3 : 4;
    uint32_t code = length == 1 ? lead : lead & (0x7f >> length);
    for (int k = 1; k < length; ++k)
      code = (code << 6) | (static_cast<unsigned char>(svg[i + k]) & 0x3f);
    const bool allowed = code == 0x9 || code == 0xa || code == 0xd ||
                         (code >= 0x20 && code <= 0xd7ff) ||
                         (code >= 0xe000 && code <= 0xfffd) || code >= 0x10000;
    ASSERT_TRUE(allowed) << "U+" << std::hex << code << " at " << i;
    i += static_cast<size_t>(length);
  }
  EXPECT_NE(svg.find(R"(console: \ufffe\uffff\u0001\ud800&lt;&amp;&gt;)"),
            std::string::npos)
      << svg;
  EXPECT_NE(svg.find(R"(m\u0001\uffff)"), std::string::npos) << svg;
}

}  // namespace
