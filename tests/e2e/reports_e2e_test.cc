// What the renderer reports, as the simulated browser process receives it
// from the real executable: nothing it sent is lost to a hang or a kill (at
// any moment, with the report ring full or not),
// its stderr is safe for a terminal and keeps page text exact, a query too
// large for the channel still ends, and a message for a browser or frame
// that does not exist is refused.

#include <signal.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/host_output.h"
#include "host/browser_process.h"
#include "wire/report_ring.h"
#include "wire/shared_memory.h"
#include "wire/wire_format.h"

namespace {

using cef_standin::host::EventJson;
using cef_standin::host::ExitStatus;
using cef_standin::host::FrameNames;
using cef_standin::host::HostEvent;
using cef_standin::host::LaunchOptions;
using cef_standin::host::QueryAnswer;
using cef_standin::host::QueryRule;
using cef_standin::host::BrowserProcess;
using cef_standin::wire::ProcessMessage;
using cef_standin::wire::SharedMemory;
using cef_standin::wire::Value;

constexpr int kBrowser = 1;
constexpr int64_t kMain = 1;
constexpr int64_t kChild = 2;

LaunchOptions Options() {
  LaunchOptions options;
  options.executable = PELLUCID_EXE;
  options.timeout_ms = 30000;
  return options;
}

// Browser 1 with its main frame and the frame's context.
void OpenPage(BrowserProcess& host, const LaunchOptions& options) {
  ASSERT_TRUE(host.Launch(options)) << host.error();
  host.CreateBrowser(kBrowser);
  host.CreateFrame(kBrowser, kMain, 0, "main", "https://page.test/");
  host.CreateContext(kMain);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
}

std::vector<std::string> Lines(const BrowserProcess& host, size_t from = 0) {
  static const FrameNames* names = new FrameNames{{{kBrowser, kMain}, "main"}};
  std::vector<std::string> lines;
  for (size_t i = from; i < host.events().size(); ++i) {
    lines.push_back(EventJson(host.events()[i], *names));
  }
  return lines;
}

// A report is in the socket before the page goes on: a renderer killed
// right after a call (the moment its next line reaches stderr) has lost
// nothing it sent, and the host reads what came before the kill.
TEST(ReportsE2eTest, AMessageSentRightBeforeAKillArrives) {
  BrowserProcess host;
  LaunchOptions options = Options();
  bool killed = false;
  options.stderr_line = [&host, &killed](const std::string& line) {
    if (line == "console: looping" && !killed) {
      killed = true;
      kill(host.pid(), SIGKILL);
    }
  };
  OpenPage(host, options);
  const size_t before = host.events().size();
  host.RunScript(
      kMain,
      u"cef_execute_command('save'); console.log('looping'); for (;;) {}",
      "hang.js");
  EXPECT_FALSE(host.WaitUntilIdle());
  EXPECT_TRUE(killed);
  EXPECT_FALSE(host.hung()) << host.error();
  const ExitStatus status = host.Finish(/*kill=*/false);
  EXPECT_EQ(status.signal, SIGKILL);
  const std::vector<std::string> lines = Lines(host, before);
  ASSERT_FALSE(lines.empty());
  EXPECT_EQ(
      lines[0],
      R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"save"}]})");
}

// Reports that found the socket (or the report ring) full wait in the
// renderer and go out while the page goes on, into an endless loop here:
// they all arrive, in order.
TEST(ReportsE2eTest, ReportsBehindAFullChannelArriveWhileThePageHangs) {
  constexpr int kCount = 2000;
  for (const bool ring : {true, false}) {
    SCOPED_TRACE(ring ? "report ring" : "socket only");
    BrowserProcess host;
    LaunchOptions options = Options();
    options.timeout_ms = 10000;
    options.report_ring = ring;
    OpenPage(host, options);
    const size_t before = host.events().size();
    host.RunScript(
        kMain,
        u"for (let i = 0; i < 2000; i++) cef_execute_command('c' + i + "
        u"'x'.repeat(1000));"
        u"for (;;) {}",
        "flood.js");
    // The request goes out, and for a while the host reads nothing: the
    // first reports fill the channel, the rest wait behind it.
    ASSERT_TRUE(host.WriteRawForTesting(""));
    usleep(500 * 1000);
    ASSERT_TRUE(host.WaitForEvents(before + kCount)) << host.error();
    const std::vector<HostEvent>& events = host.events();
    for (int i = 0; i < kCount; ++i) {
      const HostEvent& event = events[before + static_cast<size_t>(i)];
      ASSERT_EQ(event.message.name, u"cef_execute_command");
      const std::string text = "c" + std::to_string(i) + std::string(1000, 'x');
      ASSERT_EQ(event.message.arguments[0].string_value,
                std::u16string(text.begin(), text.end()));
    }
    host.Finish(/*kill=*/true);
  }
}

// The numbers of the cef_apply_auto_size(i, 0, 0, 0) messages from `from`
// on are 0, 1, 2, ...: a prefix of what the page sent, without a gap.
// Returns how many there are, or -1 (with a failure) at the first one out
// of place.
int GapFreePrefix(const BrowserProcess& host, size_t from) {
  const std::vector<HostEvent>& events = host.events();
  for (size_t i = from; i < events.size(); ++i) {
    const HostEvent& event = events[i];
    const int expected = static_cast<int>(i - from);
    if (event.message.name != u"cef_apply_auto_size" ||
        event.message.arguments.empty() ||
        event.message.arguments[0].int_value != expected) {
      ADD_FAILURE() << "event " << expected << " is not message " << expected;
      return -1;
    }
  }
  return static_cast<int>(events.size() - from);
}

constexpr char16_t kHundredThousand[] =
    u"for (let i = 0; i < 100000; i++) cef_apply_auto_size(i, 0, 0, 0);";

// A renderer killed at any moment of a run of 100,000 messages has
// delivered a prefix of them, without a gap: every report it had written
// and nothing torn. The moments: after a random number of messages has
// arrived, or a random time after the request while the host reads
// nothing (the renderer then waits for room in a full ring).
TEST(ReportsE2eTest, AKillAtAnyMomentLeavesAGapFreePrefix) {
  const unsigned seed = static_cast<unsigned>(time(nullptr));
  SCOPED_TRACE("seed " + std::to_string(seed));
  srand(seed);
  for (int round = 0; round < 6; ++round) {
    const bool while_reading = round % 2 == 0;
    const int moment = 1 + rand() % (while_reading ? 99999 : 40000);
    SCOPED_TRACE((while_reading ? "after message " : "after microseconds ") +
                 std::to_string(moment));
    BrowserProcess host;
    OpenPage(host, Options());
    const size_t before = host.events().size();
    host.RunScript(kMain, kHundredThousand, "many.js");
    if (while_reading) {
      ASSERT_TRUE(host.WaitForEvents(before + static_cast<size_t>(moment)))
          << host.error();
    } else {
      ASSERT_TRUE(host.WriteRawForTesting(""));
      usleep(static_cast<useconds_t>(moment));
    }
    kill(host.pid(), SIGKILL);
    EXPECT_EQ(host.Finish(/*kill=*/false).signal, SIGKILL);
    const int delivered = GapFreePrefix(host, before);
    if (while_reading) EXPECT_GE(delivered, moment);
    EXPECT_LE(delivered, 100000);
  }
}

// A host that reads nothing lets the ring fill: the page's next call waits
// for room, and a report that the host has not read yet is still the
// host's after a kill -9, every one of the full ring's.
TEST(ReportsE2eTest, AFullRingIsDeliveredAfterAKill) {
  BrowserProcess host;
  OpenPage(host, Options());
  const size_t before = host.events().size();
  host.RunScript(kMain, kHundredThousand, "many.js");
  ASSERT_TRUE(host.WriteRawForTesting(""));

  cef_standin::wire::Frame report;
  report.type = cef_standin::wire::FrameType::kProcessMessageSent;
  report.browser_id = kBrowser;
  report.frame_id = kMain;
  report.message.name = u"cef_apply_auto_size";
  report.message.arguments = {Value::Int(99999), Value::Int(0), Value::Int(0),
                              Value::Int(0)};
  std::string bytes;
  ASSERT_TRUE(cef_standin::wire::EncodeFrame(report, &bytes));
  // The host reads nothing now: wait until the renderer has filled the ring
  // (it then waits for room), however slow the machine, and kill it there.
  const size_t kFull = cef_standin::wire::ReportRing::kCapacity - bytes.size();
  for (int waited_ms = 0;
       host.UnreadRingBytesForTesting() < kFull && waited_ms < 60 * 1000;
       waited_ms += 10) {
    usleep(10 * 1000);
  }
  ASSERT_GE(host.UnreadRingBytesForTesting(), kFull);
  kill(host.pid(), SIGKILL);
  EXPECT_EQ(host.Finish(/*kill=*/false).signal, SIGKILL);
  const int delivered = GapFreePrefix(host, before);

  // The ring held these reports (and the page's script run before them).
  const int full = static_cast<int>(
      cef_standin::wire::ReportRing::kCapacity / bytes.size());
  EXPECT_GE(delivered, full - 1);
  EXPECT_LT(delivered, 100000);
}

// Page text reaches the host with every UTF-16 unit, and the renderer's
// stderr with control characters, C1 and direction overrides escaped,
// after the prefix that marks it as the page's.
TEST(ReportsE2eTest, PageTextIsExactToTheHostAndEscapedOnStderr) {
  using std::string_literals::operator""s;
  char stderr_path[] = "/tmp/pellucid-reports-stderr-XXXXXX";
  const int fd = mkstemp(stderr_path);
  ASSERT_GE(fd, 0);
  close(fd);
  BrowserProcess host;
  LaunchOptions options = Options();
  options.stderr_path = stderr_path;
  OpenPage(host, options);
  const size_t before = host.events().size();
  host.RunScript(
      kMain,
      u"console.log('\\x1b[2J\\x07\\x9b\\u202e\\u2066 a\\0b\\ud800');"
      u"Promise.resolve().then(() => {"
      u"  throw new Error('\\x1b]0;t\\x07 a\\0b\\udc00'); });"
      u"throw new TypeError('\\x7f\\r\\nforged\\0');",
      "text.js");
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  host.End(0);
  const std::vector<HostEvent>& events = host.events();
  ASSERT_EQ(events.size(), before + 3);
  EXPECT_EQ(events[before].text, u"\x1b[2J\x07\x9b\u202e\u2066 a\0b\xd800"s);
  // The promise job ran before the script's own error was reported.
  EXPECT_EQ(events[before + 1].text, u"Error: \x1b]0;t\x07 a\0b\xdc00"s);
  EXPECT_EQ(events[before + 2].text, u"TypeError: \x7f\r\nforged\0"s);

  std::ifstream file(stderr_path);
  std::ostringstream read;
  read << file.rdbuf();
  const std::string err = read.str();
  unlink(stderr_path);
  for (const char* raw : {"\x1b", "\x07", "\x7f", "\r", "\xc2\x9b",
                          "\xe2\x80\xae", "\xe2\x81\xa6"}) {
    EXPECT_EQ(err.find(raw), std::string::npos) << err;
  }
  EXPECT_EQ(err.find(std::string(1, '\0')), std::string::npos) << err;
  for (const char* line : {
           "console: \\u001b[2J\\u0007\\u009b\\u202e\\u2066 a\\u0000b\\ud800\n",
           "uncaught exception in frame 1 (\"main\"): TypeError: "
           "\\u007f\\r\\nforged\\u0000\n",
           "uncaught exception: Error: \\u001b]0;t\\u0007 a\\u0000b\\udc00\n",
       }) {
    EXPECT_NE(err.find(line), std::string::npos) << line << " in\n" << err;
  }
  // Every line is marked as the renderer's own or as the page's.
  std::istringstream lines(err);
  std::string line;
  while (std::getline(lines, line)) {
    EXPECT_TRUE(line.rfind("console: ", 0) == 0 ||
                line.rfind("uncaught exception: ", 0) == 0 ||
                line.rfind("cef stand-in: ", 0) == 0)
        << line;
  }
}

// A cefQuery whose request is too large for the channel never reaches the
// browser process: the renderer reports it dropped, with its ids, and the
// host fails it through CEF's router, whose failure reply runs the page's
// onFailure with kNotDeliveredCode and why. Persistent or not, the query
// ends, nothing stays open, and the next query is answered as usual.
TEST(ReportsE2eTest, AQueryTooLargeForTheChannelEndsInItsOnFailure) {
  BrowserProcess host;
  host.router().AddRule(
      QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  OpenPage(host, Options());
  const size_t before = host.events().size();
  const uint32_t run = host.RunScript(
      kMain,
      u"const report = (what) => ({"
      u"  onSuccess: (r) => cef_execute_command(what + ' success ' + r),"
      u"  onFailure: (code, message) =>"
      u"      cef_execute_command(what + ' ' + code + ' ' + message)});"
      u"const huge = 'x'.repeat(9 * 1024 * 1024);"
      u"cefQuery({request: huge, ...report('once')});"
      u"cefQuery({request: huge, persistent: true, ...report('persistent')});"
      u"cefQuery({request: 'ping', ...report('ping')});",
      "huge.js");
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  ASSERT_NE(host.script_result(run), nullptr);
  EXPECT_TRUE(host.script_result(run)->flag);
  const std::string why =
      R"(dropped process message \"cefQueryMsg\": its arguments are too large for the channel (at most 16 MiB a message))";
  const std::string error =
      R"({"browser":1,"frame":"main","error":")" + why + R"("})";
  const std::string head =
      R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":")";
  const std::vector<std::string> lines = Lines(host, before);
  ASSERT_EQ(lines.size(), 6u);
  EXPECT_EQ(lines[0], error);
  EXPECT_EQ(lines[1], error);
  EXPECT_EQ(
      lines[2],
      R"({"browser":1,"frame":"main","name":"cefQueryMsg","args":[{"int":1},{"int":3},{"string":"ping"},{"bool":false}]})");
  // The answers, in the order the host gave them.
  EXPECT_EQ(lines[3], head + "once -2 " + why + R"("}]})");
  EXPECT_EQ(lines[4], head + "persistent -2 " + why + R"("}]})");
  EXPECT_EQ(lines[5], head + R"(ping success pong"}]})");
  EXPECT_EQ(host.router().pending_count(), 0u);
  const ExitStatus status = host.End(0);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
}

// A process message for a browser or frame that does not exist is refused,
// as every other request that names one, whichever kind of message it is,
// and so is one through no frame: CEF delivers every message through a
// frame. One for a frame that exists is delivered (and not handled: it is
// not the router's).
TEST(ReportsE2eTest, AMessageForAnUnknownBrowserOrFrameIsRefused) {
  BrowserProcess host;
  OpenPage(host, Options());
  host.CreateFrame(kBrowser, kChild, kMain, "child", "https://page.test/c");
  host.DetachFrame(kChild);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  std::string error;
  std::unique_ptr<SharedMemory> region = SharedMemory::Create(16, &error);
  ASSERT_TRUE(region && region->Seal(&error)) << error;
  const std::shared_ptr<const SharedMemory> shared = std::move(region);
  const struct {
    const char* name;
    int browser;
    std::optional<int64_t> frame;
    bool refused;
  } kCases[] = {
      {"an unknown browser", 7, kMain, true},
      {"an unknown browser, no frame", 7, std::nullopt, true},
      {"an unknown frame", kBrowser, 99, true},
      {"a detached frame", kBrowser, kChild, true},
      {"the main frame", kBrowser, kMain, false},
      {"the browser, no frame", kBrowser, std::nullopt, true},
  };
  for (const auto& c : kCases) {
    for (const bool is_shared : {false, true}) {
      SCOPED_TRACE(std::string(c.name) + (is_shared ? ", shared memory" : ""));
      ProcessMessage message;
      message.name = u"host.hello";
      if (is_shared) {
        message.shared = shared;
      } else {
        message.arguments = {Value::Int(1)};
      }
      const uint32_t sequence =
          host.SendProcessMessage(c.browser, c.frame, std::move(message));
      ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
      EXPECT_EQ(host.refused(sequence), c.refused);
      EXPECT_EQ(host.message_handled(sequence),
                c.refused ? std::nullopt : std::optional<bool>(false));
    }
  }
  // The same refusal as for any other request naming an unknown frame.
  const uint32_t context = host.CreateContext(99);
  ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
  EXPECT_TRUE(host.refused(context));
  const ExitStatus status = host.End(0);
  EXPECT_TRUE(status.exited);
  EXPECT_EQ(status.code, 0);
}

}  // namespace
