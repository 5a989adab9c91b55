// End-to-end tests: the real Pellucid executable, started by the simulated
// browser process as CEF would start it, reached only through the channel.
// What is checked is what the host browser process receives.

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "host/host_output.h"
#include "host/browser_process.h"
#include "include/cef_client.h"
#include "include/cef_life_span_handler.h"
#include "include/cef_request_handler.h"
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
using cef_standin::host::SubProcessHost;
using cef_standin::wire::FocusNode;
using cef_standin::wire::Value;

// The ids are picked by the tests, passed to the Create calls and expected back in what arrives.
// Browser 1 also stands as a plain number in the expected JSON lines, so changing kBrowser means
// changing those literals and the keys in Names().
constexpr int kBrowser = 1;
constexpr int64_t kMain = 1;
constexpr int64_t kChild = 2;
constexpr int64_t kLaterChild = 3;  // created by a test after kChild went
// What the stand-in's CefExecuteProcess returns when it has no usable
// browser process; the channel's failures end the sub-process with it.
constexpr int kExitNoBrowserProcess = 70;
// The entry's exit code when libcef can't make a command line.
constexpr int kExitIncompatibleCef = 1;

// Maps a browser id and frame id to the frame name that EventJson prints, which is how frame 2 of
// browser 1 becomes "child1" in an expected line. The map is built on the first call and kept
// until the process ends, so the reference stays valid for all tests and no destructor runs at
// exit.
const FrameNames& Names() {
  static const FrameNames* names =
      new FrameNames{{{kBrowser, kMain}, "main"},
                     {{kBrowser, kChild}, "child1"},
                     {{kBrowser, kLaterChild}, "child2"}};
  return *names;
}

// Gives each caller its own copy to adjust, for instance the environment or the stderr path. A
// type of std::nullopt and an empty string are different inputs: the first leaves the type switch
// out, the second passes a switch with nothing in it.
LaunchOptions Options(std::optional<std::string> type = "renderer") {
  LaunchOptions options;
  options.executable = PELLUCID_EXE;
  options.process_type = std::move(type);
  options.timeout_ms = 30000;
  return options;
}

// Copies the whole file through the stream buffer. A file that can't be opened gives an empty
// string, so a caller that searches the text sees it as a missing message.
std::string ReadFile(const std::string& path) {
  std::ifstream in(path);
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

class SubProcessE2eTest : public ::testing::Test {
 protected:
  // A renderer with browser 1, its main frame "main" and, when asked, a
  // child frame "child1", each with a script context (main's first).
  void OpenPage(bool with_child) {
    // A failed ASSERT leaves this helper but not the test that called it, and it needs a function
    // returning void. That is why the helpers keep their results in the fixture or check them on
    // the spot.
    ASSERT_TRUE(host_.Launch(Options())) << host_.error();
    host_.CreateBrowser(kBrowser);
    // Parent id 0 makes this the main frame. It has to come before the child, which names kMain as
    // its parent.
    host_.CreateFrame(kBrowser, kMain, 0, "main", "https://page.test/");
    if (with_child) {
      host_.CreateFrame(kBrowser, kChild, kMain, "child1",
                        "https://page.test/child");
    }
    host_.CreateContext(kMain);
    if (with_child) host_.CreateContext(kChild);
    ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
    // Moves the mark past whatever the set-up produced, so that the first NewLines() of a test
    // starts with the test's own events.
    seen_ = host_.events().size();
  }

  // Runs a script in the frame's context and waits until the renderer is idle, so the messages the
  // script caused are in host_.events() on return. It also fails the test if the script threw; a
  // script that is meant to meet an exception has to catch it itself.
  void Run(int64_t frame, const std::u16string& script) {
    const uint32_t sequence = host_.RunScript(frame, script, "test.js");
    ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
    // The sequence number returned by RunScript is the key to this script's result. A null result
    // means that none came back, which must be ruled out before the flag is read.
    const auto* result = host_.script_result(sequence);
    ASSERT_NE(result, nullptr);
    EXPECT_TRUE(result->flag)
        << std::string(result->exception.begin(), result->exception.end());
  }

  // The events since the last call, as pellucid-host prints them.
  std::vector<std::string> NewLines() {
    std::vector<std::string> lines;
    // Starts at the mark, not at zero. Several Run() calls can therefore go by before one
    // NewLines() collects their events together, in order of arrival.
    for (size_t i = seen_; i < host_.events().size(); ++i) {
      lines.push_back(EventJson(host_.events()[i], Names()));
    }
    seen_ = host_.events().size();
    return lines;
  }

  // Asks the renderer to end with code 0 and checks three separate things: the channel had no
  // failure, the process exited by itself and not through a signal, and the code is the one asked
  // for. It belongs at the end of a test, since the process is gone afterwards.
  void EndCleanly() {
    const ExitStatus status = host_.End(0);
    EXPECT_FALSE(host_.failed()) << host_.error();
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
  }

  // gtest makes a new fixture for each test, so router rules, recorded events and the renderer
  // process don't carry over from one test to the next.
  BrowserProcess host_;
  // Index in host_.events() of the first event not yet returned by NewLines(). Events before it
  // have been read or skipped.
  size_t seen_ = 0;
};

// A launch can go two ways. If the process reports its start-up, its kind is checked and End()
// asks for an exit code; if it ends before the report, Launch() returns false and the process's
// own exit code is collected. Asking for 5 gives 5, while asking for -1 gives 0.
TEST_F(SubProcessE2eTest, ExitCodesAndProcessKinds) {
  struct Case {
    const char* name;
    std::optional<std::string> type;
    std::vector<std::string> environment;
    bool starts;  // reaches CEF's start-up and reports it
    // Whether the start-up report shows a render process handler. The rows with "Renderer" and
    // "renderer " expect none, so the type must match exactly, in case and in length.
    bool renderer;
    int asked;     // the exit code the browser process asks for
    int expected;  // what the browser process sees
  } cases[] = {
      {"no type switch: not a sub-process",
       std::nullopt,
       {},
       false,
       false,
       0,
       0},
      {"a renderer", "renderer", {}, true, true, 3, 3},
      {"a negative exit code becomes 0", "renderer", {}, true, true, -1, 0},
      {"another kind", "gpu-process", {}, true, false, 5, 5},
      {"the word with a capital letter", "Renderer", {}, true, false, 0, 0},
      {"the word with a trailing blank", "renderer ", {}, true, false, 0, 0},
      {"an empty type", "", {}, true, false, 0, 0},
      {"a libcef of another API revision",
       "renderer",
       {"PELLUCID_STANDIN_NO_COMMAND_LINE=1"},
       false,
       false,
       0,
       kExitIncompatibleCef},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each row starts its own process with its own host, because the exit code under test is that
    // of a whole process life.
    BrowserProcess host;
    LaunchOptions options = Options(c.type);
    options.environment = c.environment;
    const bool started = host.Launch(options);
    EXPECT_EQ(started, c.starts) << host.error();
    ExitStatus status;
    if (started) {
      // A row with starts set must also have a type, since the optional is dereferenced here. The
      // row without a type ends before the report and takes the other branch.
      EXPECT_EQ(host.startup().process_type, *c.type);
      EXPECT_EQ(host.startup().has_render_process_handler, c.renderer);
      status = host.End(c.asked);
      EXPECT_FALSE(host.failed()) << host.error();
    } else {
      EXPECT_NE(host.error().find("before its start-up report"),
                std::string::npos)
          << host.error();
      // With kill false the process is left to end by itself, so the status holds its own exit
      // code and not a signal from the host.
      status = host.Finish(/*kill=*/false);
    }
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, c.expected);
  }
}

TEST_F(SubProcessE2eTest, ClientSchemeIsRegisteredByEveryKind) {
  // Renderers too: CEF wants the same custom schemes in every process.
  for (const char* type : {"renderer", "gpu-process", "utility", "Renderer"}) {
    SCOPED_TRACE(type);
    BrowserProcess host;
    ASSERT_TRUE(host.Launch(Options(type))) << host.error();
    const auto& schemes = host.startup().schemes;
    ASSERT_EQ(schemes.size(), 1u);
    EXPECT_EQ(schemes[0].name, u"client");
    // The options are bit flags, 1 + 16 = 17, so adding or dropping one changes the whole number.
    EXPECT_EQ(schemes[0].options, 17);  // standard | CORS-enabled
    EXPECT_TRUE(schemes[0].accepted);
    // A sub-process that is not a renderer has no frames to act on.
    const uint32_t sequence = host.CreateBrowser(1);
    // A refused command still counts as answered: the wait succeeds for the kinds that can't
    // create a browser, and the refusal is then looked up by sequence number.
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    // Wrapping the name in std::string compares the text and not the pointers. The expected value
    // is true for "gpu-process", "utility" and "Renderer", and false for "renderer" alone.
    EXPECT_EQ(host.refused(sequence), std::string(type) != "renderer");
    EXPECT_EQ(host.End(0).code, 0);
  }
}

TEST_F(SubProcessE2eTest, EveryMessageOfTheCatalogueWithItsLayout) {
  OpenPage(/*with_child=*/false);
  Run(kMain,
      uR"(
    cef_notify_is_ready(1, 2);
    cef_notify_on_property_change({propName: "width", value: 3});
    cef_notify_on_property_change({propName: "ratio", value: 2.5});
    cef_notify_on_property_change({propName: "on", value: true});
    cef_notify_on_property_change({propName: "title", value: "caf\u00e9 \ud800"});
    cef_notify_on_property_change({propName: "gone", value: null});
    cef_notify_on_property_change({value: 4294967295});
    cef_execute_command("open:settings");
    cef_apply_auto_size(10, 20, 30, 40);
  )");
  const std::string head = R"({"browser":1,"frame":"main","name":)";
  // Comparing the whole vector checks the order and the number of messages as well as their text,
  // so an extra message fails the test too.
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          head + R"("cef_notify_is_ready","args":[]})",
          head +
              R"("cef_notify_on_property_change","args":[{"string":"width"},{"int":3}]})",
          head +
              R"("cef_notify_on_property_change","args":[{"string":"ratio"},{"double":2.5}]})",
          head +
              R"("cef_notify_on_property_change","args":[{"string":"on"},{"bool":true}]})",
          head +
              R"("cef_notify_on_property_change","args":[{"string":"title"},{"string":"caf\u00e9 \ud800"}]})",
          head +
              R"("cef_notify_on_property_change","args":[{"string":"gone"}]})",
          head +
              R"("cef_notify_on_property_change","args":[{"string":""},{"double":4294967295.0}]})",
          head +
              R"("cef_execute_command","args":[{"string":"open:settings"}]})",
          head +
              R"("cef_apply_auto_size","args":[{"int":10},{"int":20},{"int":30},{"int":40}]})",
      }));

  // The two whose figures come from the process: its id and its memory.
  Run(kMain, u"cef_prepare_renderer(42); cef_check_browser_memory();");
  // Read from the record directly and not as printed lines, because the process id and the memory
  // figure differ from run to run. NewLines() has just moved seen_ to the end, so the two new
  // events are at seen_ and seen_ + 1.
  const auto& events = host_.events();
  ASSERT_EQ(events.size(), seen_ + 2);
  const auto& pid = events[seen_].message;
  EXPECT_EQ(pid.name, u"cef_prepare_renderer");
  ASSERT_EQ(pid.arguments.size(), 1u);
  // The 42 passed by the script doesn't appear: the message carries the id of the renderer
  // process, which must equal the one the host knows it by.
  EXPECT_TRUE(pid.arguments[0] == Value::Int(host_.pid()));
  const auto& memory = events[seen_ + 1].message;
  EXPECT_EQ(memory.name, u"cef_notify_on_property_change");
  ASSERT_EQ(memory.arguments.size(), 2u);
  EXPECT_TRUE(memory.arguments[0] == Value::String(u"virtual_memory_check"));
  // The type is asserted first because int_value has a meaning only for an int. The figure itself
  // can't be predicted, so just its sign is checked.
  ASSERT_EQ(memory.arguments[1].type, Value::Type::kInt);
  EXPECT_GE(memory.arguments[1].int_value, 0);
  EXPECT_EQ(events[seen_ + 1].frame_id, kMain);
  EndCleanly();
}

TEST_F(SubProcessE2eTest, MessagesGoThroughTheCallersFrameAlsoAfterADetach) {
  OpenPage(/*with_child=*/true);
  // The child's context was created last; each frame's calls still arrive
  // as its own, and once the child is gone the main frame's still arrive.
  Run(kMain, u"cef_execute_command('from main');");
  Run(kChild, u"cef_execute_command('from child');");
  // Waiting after the detach makes sure the renderer has dealt with it before the next script
  // runs, so the last call is made with the child gone.
  host_.DetachFrame(kChild);
  ASSERT_TRUE(host_.WaitUntilIdle());
  Run(kMain, u"cef_notify_is_ready();");
  // Collects the events of all three scripts at once. The size check below guards the indexing and
  // also shows that the detach itself brought no event.
  const std::vector<std::string> lines = NewLines();
  ASSERT_EQ(lines.size(), 3u);
  EXPECT_EQ(
      lines[0],
      R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"from main"}]})");
  EXPECT_EQ(
      lines[1],
      R"({"browser":1,"frame":"child1","name":"cef_execute_command","args":[{"string":"from child"}]})");
  EXPECT_EQ(
      lines.back(),
      R"({"browser":1,"frame":"main","name":"cef_notify_is_ready","args":[]})");
  EndCleanly();
}

TEST_F(SubProcessE2eTest, AFunctionSpeaksForItsOwnFrameOrForNone) {
  OpenPage(/*with_child=*/true);  // both of https://page.test
  // Each frame calls the other's function: the message names the
  // function's frame, not the caller's.
  Run(kMain, u"frames[0].cef_execute_command('main calls the child');");
  // Reaching into the other frame works because both documents have the same origin. With
  // different origins, reading the function through parent or frames[0] would throw before any
  // call was made.
  Run(kChild, u"parent.cef_execute_command('the child calls main');");
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          R"({"browser":1,"frame":"child1","name":"cef_execute_command","args":[{"string":"main calls the child"}]})",
          R"({"browser":1,"frame":"main","name":"cef_execute_command","args":[{"string":"the child calls main"}]})"}));

  // The main page keeps two of the child's functions; the child goes, and
  // another frame's context is created after it (the one registered last).
  Run(kMain,
      u"window.kept = [frames[0].cef_execute_command,"
      u" frames[0].cef_notify_is_ready];");
  host_.DetachFrame(kChild);
  // The later frame gets an id and a name of its own. Had a kept function fallen back to the
  // context registered last, its message would show up as "child2" and not be mistaken for the old
  // child.
  host_.CreateFrame(kBrowser, kLaterChild, kMain, "child2",
                    "https://page.test/2");
  host_.CreateContext(kLaterChild);
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  // Each call has its own try block, so the first throw doesn't hide the second. A call that went
  // through would log "sent" as well as send its message, and both would break the comparison
  // below.
  Run(kMain,
      u"for (const f of kept) {"
      u"  try { f('x'); console.log('sent'); }"
      u"  catch (e) { console.log(e.name + ': ' + e.message); } }");
  // Nothing went out, through the new frame or any other.
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          R"({"browser":1,"frame":"main","console":"Error: cef_execute_command: the frame of this function is gone"})",
          R"({"browser":1,"frame":"main","console":"Error: cef_notify_is_ready: the frame of this function is gone"})"}));
  // The frames that are there speak for themselves as before.
  Run(kLaterChild, u"cef_notify_is_ready();");
  // With the first child gone, frames[0] is now the later child. Its own call and the call from
  // the main page therefore give the same line, both under "child2".
  Run(kMain, u"frames[0].cef_notify_is_ready();");
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          R"({"browser":1,"frame":"child2","name":"cef_notify_is_ready","args":[]})",
          R"({"browser":1,"frame":"child2","name":"cef_notify_is_ready","args":[]})"}));
  EndCleanly();
}

// CEF's router would dereference the null browser of such a call and crash
// the renderer; the guard in front of it throws instead.
TEST_F(SubProcessE2eTest, AKeptQueryFunctionOfAGoneFrameThrowsAndSendsNothing) {
  host_.router().AddRule(
      QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  OpenPage(/*with_child=*/true);
  // The function belongs to the child but the callback to the main page. So the query goes out
  // under "child1", while its answer is logged under "main".
  Run(kMain,
      u"window.query = frames[0].cefQuery;"
      u" window.cancel = frames[0].cefQueryCancel;"
      u" query({request: 'ping', onSuccess: (r) => console.log('got', r)});");
  const std::vector<std::string> live = NewLines();
  ASSERT_EQ(live.size(), 2u);
  // rfind with position 0 looks for the text at the start of the line only, so comparing the
  // result with 0 is a prefix test. The arguments that follow are left unchecked.
  EXPECT_EQ(live[0].rfind(
                R"({"browser":1,"frame":"child1","name":"cefQueryMsg",)", 0),
            0u)
      << live[0];
  EXPECT_EQ(live[1], R"({"browser":1,"frame":"main","console":"got pong"})");

  host_.DetachFrame(kChild);
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  // Called for its effect on seen_: whatever the detach produced is skipped, and the next
  // comparison sees only what the kept functions cause.
  NewLines();
  // The calls are wrapped in functions so that each runs inside the try block of its own round.
  // Called directly in the array, the first throw would end the script before the loop began.
  Run(kMain,
      u"for (const call of [() => query({request: 'ping'}),"
      u"                    () => cancel(1)]) {"
      u"  try { call(); console.log('sent'); }"
      u"  catch (e) { console.log(e.message); } }");
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          R"({"browser":1,"frame":"main","console":"cefQuery: the frame of this function is gone"})",
          R"({"browser":1,"frame":"main","console":"cefQueryCancel: the frame of this function is gone"})"}));
  // The renderer carries on: the main frame's own query goes through.
  Run(kMain, u"cefQuery({request: 'ping', onSuccess: (r) => console.log(r)});");
  const std::vector<std::string> after = NewLines();
  ASSERT_EQ(after.size(), 2u);
  EXPECT_EQ(
      after[0].rfind(R"({"browser":1,"frame":"main","name":"cefQueryMsg",)", 0),
      0u)
      << after[0];
  EXPECT_EQ(after[1], R"({"browser":1,"frame":"main","console":"pong"})");
  EXPECT_EQ(host_.router().pending_count(), 0u);
  EndCleanly();
}

// The steps form one sequence, and each depends on the state the one before left. A message goes
// out only when the focus changes between editable and not, and that state is shared by the
// frames: after main reports true, an editable node in the child changes nothing, and then no node
// in the child reports false through the child.
TEST_F(SubProcessE2eTest, FocusTransitionsArriveOnceEachThroughTheirFrame) {
  OpenPage(/*with_child=*/true);
  struct Step {
    std::optional<int64_t> frame;
    FocusNode node;
    const char* line;  // nullptr: nothing arrives
  } steps[] = {
      {kMain, FocusNode::kNonEditable, nullptr},
      {kMain, FocusNode::kEditable,
       R"({"browser":1,"frame":"main","name":"ClientRenderer.FocusedNodeChanged","args":[{"bool":true}]})"},
      {kChild, FocusNode::kEditable, nullptr},
      {kChild, FocusNode::kNone,
       R"({"browser":1,"frame":"child1","name":"ClientRenderer.FocusedNodeChanged","args":[{"bool":false}]})"},
      // Without a frame the change goes through the main frame.
      {std::nullopt, FocusNode::kEditable,
       R"({"browser":1,"frame":"main","name":"ClientRenderer.FocusedNodeChanged","args":[{"bool":true}]})"},
      {kChild, FocusNode::kNonEditable,
       R"({"browser":1,"frame":"child1","name":"ClientRenderer.FocusedNodeChanged","args":[{"bool":false}]})"},
      {std::nullopt, FocusNode::kNone, nullptr},
  };
  for (const Step& step : steps) {
    host_.ChangeFocus(kBrowser, step.frame, step.node);
    // Waiting after each step ties a message to the change that caused it, and lets a step that
    // expects nothing show that nothing came.
    ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
    const std::vector<std::string> lines = NewLines();
    if (step.line) {
      EXPECT_EQ(lines, std::vector<std::string>{step.line});
    } else {
      // The streamed operand is evaluated only when the check fails, which is when there is at
      // least one line, so lines[0] exists whenever it is read.
      EXPECT_TRUE(lines.empty()) << lines[0];
    }
  }
  EndCleanly();
}

TEST_F(SubProcessE2eTest, QueriesAreAnsweredCancelledAndReleased) {
  host_.router().AddRule(
      QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  // A prefix rule: the script's "bad one" matches "bad". The code and text of the failure arrive
  // as the two arguments of onFailure.
  host_.router().AddRule(
      QueryRule::Prefix(u"bad", {QueryAnswer::Failure(7, u"nope")}));
  // Two answers for one query, which needs a persistent one: the script asks for "ticks" with
  // persistent set and gets "a" and then "b" through the same callback.
  host_.router().AddRule(QueryRule::Exact(
      u"ticks", {QueryAnswer::Success(u"a"), QueryAnswer::Success(u"b")}));
  // A rule without answers matches the query but leaves it open, which is different from a request
  // with no rule: "unknown" fails at once with -1.
  host_.router().AddRule(QueryRule::Exact(u"hold", {}));
  OpenPage(/*with_child=*/false);
  Run(kMain,
      uR"(
    const log = (...a) => console.log(a.join(" "));
    const report = (what) => ({
      onSuccess: (r) => log(what, "ok", r),
      onFailure: (c, m) => log(what, "failed", c, m)});
    cefQuery({request: "ping", ...report("ping")});
    cefQuery({request: "bad one", ...report("bad")});
    cefQuery({request: "ticks", persistent: true, ...report("ticks")});
    cefQuery({request: "unknown", ...report("unknown")});
    window.held = cefQuery({request: "hold", ...report("hold")});
  )");
  const std::string head = R"({"browser":1,"frame":"main",)";
  // The arguments of a query message are the context id, the request id, the request text and the
  // persistent flag. Request ids count up from 1 in the order of the calls, so "hold" is number 5.
  const std::string query = head + R"("name":"cefQueryMsg","args":[{"int":1},)";
  // The five queries come first because one script sends them in a single run; the answers can
  // reach its callbacks only after it has returned.
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          query + R"({"int":1},{"string":"ping"},{"bool":false}]})",
          query + R"({"int":2},{"string":"bad one"},{"bool":false}]})",
          query + R"({"int":3},{"string":"ticks"},{"bool":true}]})",
          query + R"({"int":4},{"string":"unknown"},{"bool":false}]})",
          query + R"({"int":5},{"string":"hold"},{"bool":false}]})",
          head + R"("console":"ping ok pong"})",
          head + R"("console":"bad failed 7 nope"})",
          head + R"("console":"ticks ok a"})",
          head + R"("console":"ticks ok b"})",
          head +
              R"("console":"unknown failed -1 no handler for this request"})",
      }));
  EXPECT_EQ(host_.router().pending_count(), 2u);  // ticks and hold

  // A cancelled query is never answered.
  Run(kMain, u"console.log(cefQueryCancel(held), cefQueryCancel(held));");
  // The first cancel sends a message with the id of the held query and returns true. The second
  // finds nothing to cancel, returns false and sends nothing, so there is one cancel message for
  // two calls.
  EXPECT_EQ(
      NewLines(),
      (std::vector<std::string>{
          head + R"("name":"cefQueryCancelMsg","args":[{"int":1},{"int":5}]})",
          head + R"("console":"true false"})"}));
  // The return value is the number of open queries answered. The cancelled one is no longer among
  // them, so the late answer finds no taker.
  EXPECT_EQ(host_.AnswerPendingQueries(
                QueryRule::Exact(u"hold", {QueryAnswer::Success(u"late")})),
            0);
  // The persistent one is still open: the host can answer it again.
  EXPECT_EQ(host_.AnswerPendingQueries(
                QueryRule::Exact(u"ticks", {QueryAnswer::Success(u"c")})),
            1);
  ASSERT_TRUE(host_.WaitUntilIdle());
  EXPECT_EQ(NewLines(),
            std::vector<std::string>{head + R"("console":"ticks ok c"})"});

  // Releasing the context cancels what it still had open.
  host_.ReleaseContext(kMain);
  ASSERT_TRUE(host_.WaitUntilIdle());
  // Request id 0 belongs to no single query, as the ids start at 1. It covers what the context
  // still had open, here the persistent "ticks", and takes the pending count from 1 to 0.
  EXPECT_EQ(NewLines(),
            std::vector<std::string>{
                head +
                R"("name":"cefQueryCancelMsg","args":[{"int":1},{"int":0}]})"});
  EXPECT_EQ(host_.router().pending_count(), 0u);
  EndCleanly();
}

TEST_F(SubProcessE2eTest, AHostMessageThatIsNotTheRoutersIsNotHandled) {
  host_.router().AddRule(
      QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  OpenPage(/*with_child=*/false);
  const uint32_t hello = host_.SendProcessMessage(
      kBrowser, kMain,
      {u"host.hello", {Value::Int(1), Value::List({Value::Null()})}});
  // The name is one the renderer itself sends to the host. Coming the other way it means nothing
  // to the renderer, and it must not be sent back or taken as a focus change.
  const uint32_t echo = host_.SendProcessMessage(
      kBrowser, kMain,
      {u"ClientRenderer.FocusedNodeChanged", {Value::Bool(true)}});
  ASSERT_TRUE(host_.WaitUntilIdle());
  EXPECT_EQ(host_.message_handled(hello), false);
  EXPECT_EQ(host_.message_handled(echo), false);
  EXPECT_TRUE(NewLines().empty());
  // The router is unharmed.
  Run(kMain, u"cefQuery({request: 'ping', onSuccess: (r) => console.log(r)});");
  const std::vector<std::string> lines = NewLines();
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[1], R"({"browser":1,"frame":"main","console":"pong"})");
  EndCleanly();
}

// A client that keeps the names of the messages it is handed.
class NameRecordingClient : public CefClient {
 public:
  // Runs in the browser process, which is the test process, so a failed EXPECT here counts against
  // the running test. Returning false says the message was not handled; it is recorded by the host
  // all the same.
  bool OnProcessMessageReceived(CefRefPtr<CefBrowser> browser,
                                CefRefPtr<CefFrame> frame,
                                CefProcessId source_process,
                                CefRefPtr<CefProcessMessage> message) override {
    EXPECT_TRUE(browser && frame);
    EXPECT_EQ(source_process, PID_RENDERER);
    names.push_back(message->GetName().ToString());
    return false;
  }
  std::vector<std::string> names;

 private:
  IMPLEMENT_REFCOUNTING(NameRecordingClient);
};

TEST(SubProcessClientTest, AClientIsHandedTheMessagesItNamesAndAllAreRecorded) {
  const struct {
    // An empty list hands the client all messages. Otherwise a message is handed over if its name
    // is in the list, and a listed name that isn't sent, like cefQueryMsg here, adds nothing.
    std::vector<std::u16string> named;
    std::vector<std::string> handed;
  } cases[] = {
      {{}, {"cef_apply_auto_size", "cef_notify_on_property_change"}},
      {{u"cef_notify_on_property_change", u"cefQueryMsg"},
       {"cef_notify_on_property_change"}},
      {{u"cef_apply_auto_siz"}, {}},  // a name is matched whole
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.named.size());
    SubProcessHost host;
    CefRefPtr<NameRecordingClient> client = new NameRecordingClient;
    host.set_client(client, c.named);
    ASSERT_TRUE(host.Launch(Options())) << host.error();
    host.CreateBrowser(kBrowser);
    host.CreateFrame(kBrowser, kMain, 0, "main", "https://page.test/");
    host.CreateContext(kMain);
    host.RunScript(kMain,
                   u"cef_apply_auto_size(1, 2, 3, 4);"
                   u"cef_notify_on_property_change({propName: 'p', value: 3});",
                   "test.js");
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    EXPECT_EQ(client->names, c.handed);
    // Whether the client read it or not, every message is in the record,
    // in order and whole.
    std::vector<const HostEvent*> recorded;
    // The record holds other kinds of events too, such as console output, so the process messages
    // are picked out first. The pointers stay good because nothing is added to the record while
    // they are in use.
    for (const HostEvent& event : host.events()) {
      if (event.kind == HostEvent::Kind::kProcessMessage) {
        recorded.push_back(&event);
      }
    }
    ASSERT_EQ(recorded.size(), 2u);
    EXPECT_EQ(recorded[0]->message.name, u"cef_apply_auto_size");
    EXPECT_EQ(recorded[0]->message.arguments,
              (cef_standin::wire::ListValue{Value::Int(1), Value::Int(2),
                                            Value::Int(3), Value::Int(4)}));
    EXPECT_EQ(recorded[1]->message.name, u"cef_notify_on_property_change");
    const ExitStatus status = host.End(0);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
  }
}

TEST(SubProcessChannelTest, ABrokenChannelEndsTheRendererWithAMessage) {
  // Builds a raw frame header of eight bytes: a 4-byte length, a 2-byte version and a 2-byte type,
  // each with the low byte first. A length of 4 becomes 04 00 00 00. The payload is appended by
  // the caller, so the stated length can differ from what really follows.
  auto frame = [](uint32_t length, uint16_t version, uint16_t type) {
    std::string bytes;
    for (int i = 0; i < 4; ++i)
      bytes.push_back(static_cast<char>(length >> (8 * i)));
    bytes.push_back(static_cast<char>(version & 0xff));
    bytes.push_back(static_cast<char>(version >> 8));
    bytes.push_back(static_cast<char>(type & 0xff));
    bytes.push_back(static_cast<char>(type >> 8));
    return bytes;
  };
  const uint16_t v = cef_standin::wire::kWireVersion;
  struct Case {
    const char* name;
    // Written to the channel after a successful launch, in place of the host's next frame. The row
    // that states 12 bytes and sends 3 leaves the renderer waiting inside a frame when the channel
    // ends.
    std::string bytes;
    const char* message;
  } cases[] = {
      {"an unknown frame type", frame(0, v, 999), "unknown type 999"},
      {"a length over the cap", frame(0xfffffff0u, v, 10),
       "more than the limit"},
      {"another version", frame(4, 7, 10) + "abcd", "wire version 7"},
      {"a malformed payload", frame(1, v, 10) + "x", "malformed sync frame"},
      {"a report sent to the sub-process", frame(4, v, 71) + "abcd",
       "only a sub-process sends"},
      {"a frame cut short, then the end", frame(12, v, 6) + "abc",
       "closed the channel inside a frame"},
      {"closed early", "", "closed the channel without ending"},
      {"garbage", std::string(64, '\xff'), "broken channel"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // An array and not a pointer to a literal, because mkstemp writes the name it chose over the
    // X's.
    char stderr_path[] = "/tmp/pellucid-e2e-stderr-XXXXXX";
    const int fd = mkstemp(stderr_path);
    ASSERT_GE(fd, 0);
    close(fd);
    BrowserProcess host;
    LaunchOptions options = Options();
    options.stderr_path = stderr_path;
    ASSERT_TRUE(host.Launch(options)) << host.error();
    host.WriteRawForTesting(c.bytes);
    // Ends the host's side without a kill, which is what the two rows about a closed channel
    // depend on. It also waits for the process, so its stderr is complete when the file is read
    // below.
    const ExitStatus status = host.Finish(/*kill=*/false);
    EXPECT_TRUE(status.exited) << "signal " << status.signal;
    EXPECT_EQ(status.code, kExitNoBrowserProcess);
    const std::string text = ReadFile(stderr_path);
    EXPECT_NE(text.find(c.message), std::string::npos) << text;
    unlink(stderr_path);
  }
}

// The queries of a browser end when its main frame navigates, when it
// closes and when its renderer goes, at once, as the host's client tells
// CEF's router: before the renderer's cancel for a released context comes
// (and whether or not it can still come).
TEST_F(SubProcessE2eTest, WhatEndsABrowserEndsItsQueriesAtOnce) {
  // With no answers in the rule, the queries can end only through a cancel or through something
  // that ends their browser, so pending_count() shows exactly that.
  host_.router().AddRule(QueryRule::Exact(u"hold", {}));
  OpenPage(/*with_child=*/true);
  const std::u16string hold =
      u"cefQuery({request: 'hold', persistent: true});";
  Run(kMain, hold);
  Run(kChild, hold);
  ASSERT_EQ(host_.router().pending_count(), 2u);

  // A child frame's navigation is no main frame's: the router keeps the
  // browser's queries, and the child's end with its context's cancel.
  host_.Navigate(kChild, "about:blank");
  // The count is read before and after the wait to tell who ended the query. Right after the call
  // it is still 2; once the renderer's cancel for the child has arrived it is 1.
  EXPECT_EQ(host_.router().pending_count(), 2u);
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  EXPECT_EQ(host_.router().pending_count(), 1u);

  // The main frame's ends them all before the renderer has heard of it;
  // what the renderer sends for its released context is as before.
  host_.Navigate(kMain, "about:blank");
  EXPECT_EQ(host_.router().pending_count(), 0u);
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  const std::string main = R"({"browser":1,"frame":"main",)";
  const std::vector<std::string> lines = NewLines();
  // A search and not a full comparison, since the lines since OpenPage also hold the two queries
  // and the cancel of the child's context.
  EXPECT_NE(std::find(lines.begin(), lines.end(),
                      main + R"("name":"cefQueryCancelMsg",)" +
                          R"("args":[{"int":1},{"int":0}]})"),
            lines.end());

  // A close ends them too.
  Run(kMain, hold);
  ASSERT_EQ(host_.router().pending_count(), 1u);
  host_.DestroyBrowser(kBrowser);
  EXPECT_EQ(host_.router().pending_count(), 0u);
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();

  // And the end of the renderer, which sends nothing more.
  host_.CreateBrowser(2);
  host_.CreateFrame(2, 10, 0, "other", "https://page.test/");
  host_.CreateContext(10);
  host_.RunScript(10, hold, "test.js");
  ASSERT_TRUE(host_.WaitUntilIdle()) << host_.error();
  ASSERT_EQ(host_.router().pending_count(), 1u);
  // SIGKILL can't be caught, so the renderer has no chance to send a cancel, and the pending query
  // must be ended by the host alone. EndCleanly() doesn't fit here, as the process ends by a
  // signal.
  kill(host_.pid(), SIGKILL);
  const ExitStatus status = host_.End(0);
  EXPECT_EQ(status.signal, SIGKILL);
  EXPECT_EQ(host_.router().pending_count(), 0u);
}

// A client that records what libcef's browser half tells it of browsers
// and navigations, and cancels navigations when asked to.
class RecordingClient : public CefClient,
                        public CefLifeSpanHandler,
                        public CefRequestHandler {
 public:
  // Returned by reference so that a test can clear the list between steps and compare just what
  // the next step brings.
  std::vector<std::string>& calls() { return calls_; }
  void set_cancel_navigations(bool cancel) { cancel_ = cancel; }

  // One object serves as client, life span handler and request handler, so the calls of all three
  // end up in one list in the order they were made.
  CefRefPtr<CefLifeSpanHandler> GetLifeSpanHandler() override { return this; }
  CefRefPtr<CefRequestHandler> GetRequestHandler() override { return this; }

  void OnBeforeClose(CefRefPtr<CefBrowser> browser) override {
    // Notes whether the browser is still valid during the call, which lets the tests check when
    // the close is told and not just that it is.
    calls_.push_back("close " + std::to_string(browser->GetIdentifier()) +
                     (browser->IsValid() ? " valid" : " invalid"));
  }
  // Records a navigation as one line and lets cancel_ decide it: returning true cancels it. A flag
  // adds its word only when set, so a plain child navigation reads "browse 1 2 child GET
  // about:blank sub-frame read-only", with neither "gesture" nor "redirect".
  bool OnBeforeBrowse(CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
                      CefRefPtr<CefRequest> request, bool user_gesture,
                      bool is_redirect) override {
    calls_.push_back(
        "browse " + std::to_string(browser->GetIdentifier()) + " " +
        std::to_string(frame->GetIdentifier()) +
        (frame->IsMain() ? " main " : " child ") +
        request->GetMethod().ToString() + " " + request->GetURL().ToString() +
        (request->GetResourceType() == RT_MAIN_FRAME ? " main-frame" : "") +
        (request->GetResourceType() == RT_SUB_FRAME ? " sub-frame" : "") +
        (request->IsReadOnly() ? " read-only" : "") +
        (user_gesture ? " gesture" : "") + (is_redirect ? " redirect" : ""));
    return cancel_;
  }
  void OnRenderProcessTerminated(CefRefPtr<CefBrowser> browser,
                                 TerminationStatus status) override {
    calls_.push_back("terminated " + std::to_string(browser->GetIdentifier()) +
                     " " + std::to_string(status));
  }

 private:
  std::vector<std::string> calls_;
  bool cancel_ = false;

  IMPLEMENT_REFCOUNTING(RecordingClient);
};

TEST(SubProcessClientTest, NavigationsAndClosesReachTheClientWhichMayCancel) {
  // Created outside the block that holds the host, so its list can still be read after the host is
  // destroyed and has closed the remaining browser.
  CefRefPtr<RecordingClient> client = new RecordingClient;
  {
    SubProcessHost host;
    host.set_client(client.get());
    ASSERT_TRUE(host.Launch(Options())) << host.error();
    host.CreateBrowser(1);
    host.CreateFrame(1, kMain, 0, "main", "https://page.test/");
    host.CreateFrame(1, kChild, kMain, "child1", "https://page.test/child");
    host.CreateContext(kMain);
    host.CreateContext(kChild);
    host.CreateBrowser(2);
    host.CreateFrame(2, 10, 0, "other", "https://page.test/");
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    EXPECT_TRUE(client->calls().empty());  // no navigation of its own

    host.Navigate(kChild, "about:blank");
    host.Navigate(kMain, "about:blank");
    host.Navigate(99, "about:blank");  // no such frame: refused, unasked
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    // The navigation of frame 99 leaves no line, so the client is asked only about frames that
    // exist.
    EXPECT_EQ(client->calls(),
              (std::vector<std::string>{
                  "browse 1 2 child GET about:blank sub-frame read-only",
                  "browse 1 1 main GET about:blank main-frame read-only"}));
    client->calls().clear();

    // A cancelled navigation never reaches the renderer: the document
    // stays.
    host.RunScript(kMain, u"window.kept = 'still here';", "test.js");
    // The flag can be reset right after Navigate() because the client is asked during that call,
    // not later when the renderer replies.
    client->set_cancel_navigations(true);
    const uint32_t cancelled = host.Navigate(kMain, "about:blank");
    client->set_cancel_navigations(false);
    EXPECT_TRUE(host.navigation_cancelled(cancelled));
    const uint32_t read =
        host.RunScript(kMain, u"console.log(window.kept);", "test.js");
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    // Cancelled and refused are separate outcomes: the client stopped this navigation, the
    // renderer didn't turn it down.
    EXPECT_FALSE(host.refused(cancelled));
    ASSERT_NE(host.script_result(read), nullptr);
    EXPECT_TRUE(host.script_result(read)->flag);
    ASSERT_FALSE(host.events().empty());
    EXPECT_EQ(host.events().back().text, u"still here");
    EXPECT_EQ(client->calls().size(), 1u);
    client->calls().clear();

    // A close is told at once, while the browser is still valid; then the
    // browser is gone for the client.
    host.DestroyBrowser(1);
    EXPECT_EQ(client->calls(), std::vector<std::string>{"close 1 valid"});
    EXPECT_EQ(host.GetBrowser(1), nullptr);
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    const ExitStatus status = host.End(0);
    EXPECT_TRUE(status.exited);
    EXPECT_EQ(status.code, 0);
    // Asked to end: no termination to tell.
    EXPECT_EQ(client->calls(), std::vector<std::string>{"close 1 valid"});
  }
  // The browser still open closes with the browser process.
  EXPECT_EQ(client->calls(),
            (std::vector<std::string>{"close 1 valid", "close 2 valid"}));
}

TEST(SubProcessClientTest, AnUnexpectedEndIsToldForEachOpenBrowser) {
  struct Case {
    const char* name;
    // Also the signal expected in the exit status: 0 there means that the process exited by
    // itself.
    int signal;  // 0: a broken channel, on which the renderer exits
    cef_termination_status_t status;
  } cases[] = {
      {"killed", SIGKILL, TS_PROCESS_WAS_KILLED},
      {"aborted", SIGABRT, TS_PROCESS_CRASHED},
      {"hung up", SIGHUP, TS_ABNORMAL_TERMINATION},
      {"ended early with an exit code", 0, TS_ABNORMAL_TERMINATION},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    CefRefPtr<RecordingClient> client = new RecordingClient;
    // Declared after the client and so destroyed before it, which keeps the client alive for the
    // calls the host makes while closing its browsers.
    SubProcessHost host;
    host.set_client(client.get());
    LaunchOptions options = Options();
    options.stderr_path = "/dev/null";
    ASSERT_TRUE(host.Launch(options)) << host.error();
    for (int browser : {1, 2, 3}) host.CreateBrowser(browser);
    // One browser is closed before the renderer ends, to show that the end is told for browsers 1
    // and 3 and not for one already gone.
    host.DestroyBrowser(2);
    ASSERT_TRUE(host.WaitUntilIdle()) << host.error();
    // Drops the close of browser 2, so the comparison at the end covers the calls made from here
    // on.
    client->calls().clear();
    if (c.signal) {
      kill(host.pid(), c.signal);
    } else {
      host.WriteRawForTesting(std::string(64, '\xff'));
    }
    // The process is already ending for another reason, so the code asked for has no effect. The
    // call collects the real status and brings the client its termination calls.
    const ExitStatus status = host.End(0);
    EXPECT_EQ(status.signal, c.signal) << status.code << " " << host.error();
    const std::string how = " " + std::to_string(c.status);
    EXPECT_EQ(client->calls(),
              (std::vector<std::string>{"terminated 1" + how,
                                        "terminated 3" + how}));
  }
}

}  // namespace
