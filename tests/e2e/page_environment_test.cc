// Pages as pellucid-host runs them in the real executable: HTML documents
// with their scripts and iframes, focus from the page and from a scenario's
// selector reaching the product's focus messages, timers on the virtual
// clock, and navigation.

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

// Runs pellucid-host --json with `args`.
ToolRun RunTool(const std::vector<std::string>& args) {
  std::vector<std::string> all = {"--json"};
  all.insert(all.end(), args.begin(), args.end());
  return pellucid_testing::RunHostTool(PELLUCID_HOST, all);
}

const std::string kPages =
    std::string(PELLUCID_SOURCE_DIR) + "/tests/e2e/pages";

// The lines of `out` that carry `needle`, in order.
std::vector<std::string> LinesWith(const std::string& out,
                                   const std::string& needle) {
  std::vector<std::string> lines;
  std::istringstream in(out);
  for (std::string line; std::getline(in, line);) {
    if (line.find(needle) != std::string::npos) lines.push_back(line);
  }
  return lines;
}

std::string Command(const std::string& frame, const std::string& text) {
  return R"({"browser":1,"frame":")" + frame +
         R"(","name":"cef_execute_command","args":[{"string":")" + text +
         R"("}]})";
}

std::string Focus(const std::string& frame, bool editable) {
  return R"({"browser":1,"frame":")" + frame +
         R"(","name":"ClientRenderer.FocusedNodeChanged","args":[{"bool":)" +
         (editable ? "true" : "false") + "}]}";
}

// element.focus() moves the renderer's focus; the product hears of every
// change and tells the host of each change of editability, by CEF's rules
// over the document: a text input and a textarea are both editable (no
// message between them), a button and a checkbox are not, a contenteditable
// element and its descendants are (unless one says contenteditable=false),
// and so is role="TextBox". Removing the focused element leaves no element
// focused.
TEST(PageEnvironmentTest, FocusFromThePageFollowsCefsEditability) {
  const ToolRun run = RunTool({kPages + "/focus.html"});
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> expected = {
      Focus("main", true),
      Command("main", "focused name"),
      Command("main", "focused notes"),  // textarea: still editable
      Focus("main", false),
      Command("main", "focused go"),
      Focus("main", true),
      Command("main", "focused editor"),
      Command("main", "focused word"),  // inside the editor
      Focus("main", false),
      Command("main", "focused fixed"),
      Focus("main", true),
      Command("main", "focused box"),
      Focus("main", false),
      Command("main", "focused agree"),
      Focus("main", true),
      Focus("main", false),
      Command("main", "removed, active BODY"),
  };
  std::vector<std::string> got = LinesWith(run.out, "\"name\":");
  EXPECT_EQ(got, expected) << run.out;
}

// Frames of iframes are the renderer's, named after their parent; focus
// moving into one leaves the parent's document first (Blink's order), and
// a scenario's focus step finds elements by selector in either frame. The
// main document's load waits for its iframe's.
TEST(PageEnvironmentTest, FocusAcrossIframesAndTheirNames) {
  const std::string scenario = WriteTemp("frames.json", R"({"steps": [
    {"do": "create_browser"},
    {"do": "create_frame", "name": "main"},
    {"do": "load", "frame": "main", "file": ")" + kPages + R"(/frames.html"},
    {"do": "focus", "frame": "main", "selector": "#name"},
    {"do": "focus", "frame": "main/iframe1", "selector": "textarea"},
    {"do": "focus", "frame": "main", "selector": "input"},
    {"do": "focus", "frame": "main", "node": "none"}
  ]})");
  const ToolRun run = RunTool({"--scenario", scenario});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::string created =
      R"({"browser":1,"frame":"main/iframe1","frame_created":"file://)" +
      kPages + R"(/frame-child.html"})";
  std::vector<std::string> expected = {
      created,
      Command("main/iframe1", "child loaded frame-child.html"),
      Command("main", "main loaded"),
      Focus("main", true),
      Focus("main", false),  // the main document lets go of its input
      Focus("main/iframe1", true),
      Focus("main/iframe1", false),
      Focus("main", true),
      Focus("main", false),
  };
  EXPECT_EQ(LinesWith(run.out, "\"frame\":\"main"), expected) << run.out;
}

TEST(PageEnvironmentTest, AFocusStepThatFindsNothingIsTheScenariosFault) {
  struct Case {
    const char* step;
    const char* message;
  } cases[] = {
      {R"({"do": "focus", "frame": "main", "selector": "#nobody"})",
       "no element matches \"#nobody\""},
      {R"({"do": "focus", "frame": "main", "selector": "div"})",
       "can't take the focus"},
      {R"({"do": "focus", "frame": "main", "selector": "[["})",
       "is not a valid selector"},
      {R"({"do": "focus", "frame": "main/iframe7", "selector": "x"})",
       "no page has made a frame \"main/iframe7\""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.step);
    const std::string page = WriteTemp("plain.html", "<div>text</div>");
    const std::string scenario = WriteTemp("fault.json", R"({"steps": [
      {"do": "create_browser"},
      {"do": "create_frame", "name": "main"},
      {"do": "load", "frame": "main", "file": ")" + page + R"("},
      )" + std::string(c.step) + "]}");
    const ToolRun run = RunTool({"--scenario", scenario});
    EXPECT_EQ(run.status, 3) << run.err;
    EXPECT_NE(run.err.find(c.message), std::string::npos) << run.err;
  }
}

// Nodes that a scenario describes answer IsEditable by CEF's rules too.
TEST(PageEnvironmentTest, DescribedNodesAreEditableByCefsRules) {
  struct Case {
    const char* node;
    bool editable;
  } cases[] = {
      {"<input type=email>", true},
      {"<input type=CHECKBOX>", false},
      {"<input type=bogus>", true},
      {"<textarea>", true},
      {"<div role='TEXTBOX'>", true},
      {"<div role=button>", false},
      {"<p contenteditable>", true},
      {"<p contenteditable=false>", false},
      {"<span contenteditable=plaintext-only>", true},
      {"<button>", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.node);
    // From a non-editable node: a message exactly when the node is
    // editable.
    const std::string scenario = WriteTemp("node.json", R"({"steps": [
      {"do": "create_browser"},
      {"do": "create_frame", "name": "main"},
      {"do": "focus", "frame": "main", "node": ")" + std::string(c.node) +
                                                            R"("}]})");
    const ToolRun run = RunTool({"--scenario", scenario});
    EXPECT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(LinesWith(run.out, "FocusedNodeChanged").size(),
              c.editable ? 1u : 0u)
        << run.out;
  }
  const std::string bad = WriteTemp("bad-node.json", R"({"steps": [
    {"do": "create_browser"},
    {"do": "focus", "node": "<input type=>>"}]})");
  const ToolRun run = RunTool({"--scenario", bad});
  EXPECT_EQ(run.status, 2);
  EXPECT_NE(run.err.find("step 2 (focus): \"node\": the element"),
            std::string::npos)
      << run.err;
}

// The clock is virtual: an hour's timeout runs at once, timers run in the
// order they are due, Date follows the clock, and the run prints the same
// lines every time.
TEST(PageEnvironmentTest, TimersRunOnAVirtualClock) {
  const std::string page = WriteTemp("timers.js", R"(
    const start = Date.now();
    const log = (what) => cef_execute_command(what + ' ' + (Date.now() - start));
    setTimeout(() => log('hour'), 3600 * 1000);
    setTimeout((a, b) => log('50 ' + a + b), 50, 'x', 'y');
    let n = 0;
    const interval = setInterval(() => { log('tick'); if (++n === 3) clearInterval(interval); }, 20);
    const never = setTimeout(() => log('cleared'), 10);
    clearTimeout(never);
    Promise.resolve().then(() => log('promise'));
    queueMicrotask(() => log('microtask'));
    log('first ' + new Date(start).toISOString());
  )");
  const ToolRun run = RunTool({page});
  EXPECT_EQ(run.status, 0) << run.err;
  const std::vector<std::string> expected = {
      Command("main", "first 2026-01-01T00:00:00.000Z 0"),
      Command("main", "promise 0"),
      Command("main", "microtask 0"),
      Command("main", "tick 20"),
      Command("main", "tick 40"),
      Command("main", "50 xy 50"),
      Command("main", "tick 60"),
      Command("main", "hour 3600000"),
  };
  EXPECT_EQ(LinesWith(run.out, "cef_execute_command"), expected) << run.out;
  EXPECT_EQ(RunTool({page}).out, run.out);
}

// A page whose timers never stop still lets each wait end: after
// kMaxTimerRunsPerWait timers the step ends, with a warning.
TEST(PageEnvironmentTest, AnEndlessIntervalEndsEachWaitWithAWarning) {
  const std::string page =
      WriteTemp("endless.js",
                "let n = 0; setInterval(() => { if (++n % 10000 === 0) "
                "cef_execute_command(String(n)); }, 1000);");
  const ToolRun run = RunTool({page});
  EXPECT_EQ(run.status, 0) << run.err;
  // The page's step, then the wait at the end of the run.
  EXPECT_EQ(LinesWith(run.out, "cef_execute_command"),
            (std::vector<std::string>{Command("main", "10000"),
                                      Command("main", "20000")}));
  EXPECT_NE(run.err.find("pellucid-host: warning: page " + page +
                         " (frame \"main\"): 10000 timers ran and more are "
                         "set"),
            std::string::npos)
      << run.err;
}

// location.href navigates: the old document goes (its timers with it), a
// new context gets the new document and the bridge again.
TEST(PageEnvironmentTest, SettingLocationNavigatesTheFrame) {
  const ToolRun run = RunTool({kPages + "/navigate.html"});
  EXPECT_EQ(run.status, 0) << run.err;
  EXPECT_EQ(
      LinesWith(run.out, "cef_execute_command"),
      (std::vector<std::string>{Command("main", "first one"),
                                Command("main", "second ?x=1 function")}));
}

// Scripts run in document order, inline and from src; a script that throws
// or can't be loaded is reported and the document goes on.
TEST(PageEnvironmentTest, ScriptsRunInDocumentOrder) {
  WriteTemp("second.js",
            "cef_execute_command('src ' + "
            "document.querySelectorAll('script').length);");
  const std::string page = WriteTemp("order.html", R"(<!doctype html>
<script>cef_execute_command('inline 1');</script>
<script src="second.js"></script>
<script>throw new Error('in the third');</script>
<script src="missing.js"></script>
<script type="text/template">cef_execute_command('not a script');</script>
<script>cef_execute_command('inline 5');</script>)");
  const ToolRun run = RunTool({page});
  EXPECT_EQ(run.status, 1) << run.err;
  const std::vector<std::string> lines = LinesWith(run.out, "\"frame\"");
  ASSERT_EQ(lines.size(), 5u) << run.out;
  EXPECT_EQ(lines[0], Command("main", "inline 1"));
  EXPECT_EQ(lines[1], Command("main", "src 6"));
  EXPECT_NE(lines[2].find("Error: in the third"), std::string::npos);
  EXPECT_NE(lines[3].find("missing.js: No such file or directory"),
            std::string::npos)
      << lines[3];
  EXPECT_EQ(lines[4], Command("main", "inline 5"));
}

// crypto's numbers are the same on every run, and --seed changes them.
TEST(PageEnvironmentTest, CryptoIsSeededPerRunAndBySeed) {
  const std::string page = WriteTemp(
      "uuid.html", "<script>cef_execute_command(crypto.randomUUID())</script>");
  const auto uuid = [&](const std::vector<std::string>& args) {
    std::vector<std::string> all = args;
    all.push_back(page);
    const ToolRun run = RunTool(all);
    EXPECT_EQ(run.status, 0) << run.err;
    const std::vector<std::string> lines = LinesWith(run.out, "cef_execute_command");
    return lines.empty() ? std::string() : lines[0];
  };
  const std::string unseeded = uuid({});
  EXPECT_NE(unseeded.find("-4"), std::string::npos) << unseeded;
  EXPECT_EQ(uuid({}), unseeded);
  const std::string seeded = uuid({"--seed", "7"});
  EXPECT_EQ(uuid({"--seed", "7"}), seeded);
  EXPECT_NE(seeded, unseeded);
  EXPECT_NE(uuid({"--seed", "8"}), seeded);
}

}  // namespace
