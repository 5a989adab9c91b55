// A scenario's user actions (click, fill, type, press, check, uncheck,
// select) in the real executable, on tests/e2e/pages/actions.html: their
// events in Chromium's order, trusted; the focus they move reaching the
// product's focus messages; what they leave in the fields; and each reason
// a user could not act ending the run with status 3, naming the step.

#include <sstream>
#include <string>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/host_tool.h"

namespace {

using pellucid_testing::ToolRun;
using pellucid_testing::WriteTemp;

// Drives the host tool with JSON scenarios and compares what it prints with written-out
// expectations. RunActions puts a test's steps between three set-up steps and a closing call of
// report(), stores the scenario in a temporary file and runs the tool on it; Events turns the
// tool's output into short lines in the same order. Two tests compare those lines with expected
// lists. The other two search the error text and check the exit status: 3 for an element that
// can't be acted on, 2 for a scenario that is itself wrong. With three steps before them, a test's
// own steps count from 4.
const std::string kPage =
    std::string(PELLUCID_SOURCE_DIR) + "/tests/e2e/pages/actions.html";

// Runs `steps` (JSON objects, comma-separated) on the page in frame "main",
// then the page's report() of what its fields hold.
ToolRun RunActions(const std::string& steps) {
  // Tests run in parallel and share the temporary directory.
  const std::string scenario = WriteTemp(
      std::string("actions-") +
          testing::UnitTest::GetInstance()->current_test_info()->name() +
          ".json",
      R"({"steps": [
           {"do": "create_browser"},
           {"do": "create_frame", "name": "main"},
           {"do": "load", "frame": "main", "file": ")" +
          kPage + R"("},
           )" + steps + R"j(,
           {"do": "run", "frame": "main", "script": "report()"}]})j");
  // The file name depends on the running test alone, so all cases of one test's loop use the same
  // path and must run one after another. The steps are joined in as plain text with a comma after
  // them: the argument needs at least one object and no trailing comma. With a single click the
  // tool gets five steps: create_browser, create_frame, load, the click and the run of report().
  return pellucid_testing::RunHostTool(PELLUCID_HOST,
                                       {"--json", "--scenario", scenario});
}

// The run as short lines: the page's event log ("click go"), "FOCUS true"
// for the product's focus messages, and "REPORT ..." for what report()
// sent. Hover events are left out unless `hover`.
std::vector<std::string> Events(const std::string& out, bool hover = false) {
  // Each output line is tried against three shapes, console text first, and a line of no such
  // shape is dropped. The result keeps the order of the output, which lets a test state that the
  // product's focus message comes before the page's own focus event.
  std::vector<std::string> events;
  std::istringstream in(out);
  const std::string console = R"("console":")";
  for (std::string line; std::getline(in, line);) {
    size_t at = line.find(console);
    if (at != std::string::npos) {
      // The text is cut out by position and not decoded: it runs from the marker to the end of the
      // line, less the two characters that close the JSON. Anything else printed after them on the
      // line would spoil the event.
      const std::string text =
          line.substr(at + console.size(),
                      line.size() - at - console.size() - 2);  // "}
      const std::string type = text.substr(0, text.find(' '));
      // The length test must come first. The longest suffix has five letters and the positions are
      // unsigned, so for "blur" size() - 5 would wrap round to a huge position and compare would
      // throw. Only the first word is looked at, so the name of an event's target has no say in
      // whether the event counts as hover.
      const bool is_hover =
          type.size() > 4 && (type.compare(type.size() - 4, 4, "over") == 0 ||
                              type.compare(type.size() - 3, 3, "out") == 0 ||
                              type.compare(type.size() - 5, 5, "enter") == 0 ||
                              type.compare(type.size() - 5, 5, "leave") == 0 ||
                              type.compare(type.size() - 4, 4, "move") == 0);
      if (hover || !is_hover) events.push_back(text);
    } else if (line.find("FocusedNodeChanged") != std::string::npos) {
      // The word true is looked for anywhere in the line; a focus message without it counts as
      // false.
      events.push_back(line.find("true") != std::string::npos ? "FOCUS true"
                                                              : "FOCUS false");
    } else if ((at = line.find(R"([{"string":")")) != std::string::npos) {
      // The marker is 12 characters long and the JSON that closes the line takes 4, which makes
      // the 16 taken off. Escapes stay as they were printed: a line break in a field comes out as
      // a backslash and an n, two characters, and the case of Enter in a textarea expects it in
      // that form.
      events.push_back("REPORT " + line.substr(at + 12, line.size() - at - 16));
    }
  }
  return events;
}

// What report() sends: name|notes|editor|terms|plan-b|colour|tags|focused.
std::string Report(const std::string& fields) { return "REPORT " + fields; }

// One row of the table. The steps go into the scenario unchanged, several of them separated by
// commas as in a JSON list; the name only labels a failure.
struct ActionCase {
  const char* name;
  const char* steps;
  // The events and the report; a report alone is compared with the
  // report only.
  std::vector<std::string> events;
};

// Reports are compared by position. In "|||false|false|r||name" the name, notes and editor are
// empty, terms and plan-b are unchecked, colour is r, no tag is selected and the focus is on name.
// When no element has the focus, the last field reads BODY, as after the click on #plain.
TEST(UserActionsTest, EventsComeInChromiumsOrderAndChangeTheDocument) {
  // In these lists a FOCUS line appears only where the focus passes between something editable and
  // something that is not. Going from notes to editor to name gives a single "FOCUS true", and a
  // checkbox or button focused from nothing gives none. A step on an element that already has the
  // focus adds no focus event: the Backspace case shows one "focus name" for its fill and its
  // press together. A step on another element moves the focus first, hence "blur editor" and
  // "focus name" before the Shift key goes down.
  const ActionCase kCases[] = {
      {"a click on a text field: pointer and mouse down, the focus (the "
       "product says editable), up, click",
       R"({"do": "click", "frame": "main", "selector": "#name"})",
       {"pointerdown name", "mousedown name", "FOCUS true", "focus name",
        "pointerup name", "mouseup name", "click name",
        Report("|||false|false|r||name")}},
      {"a click on an element that can't take the focus takes it off the "
       "focused one",
       R"({"do": "click", "frame": "main", "selector": "#name"},
          {"do": "click", "frame": "main", "selector": "#plain"})",
       {"pointerdown name", "mousedown name", "FOCUS true", "focus name",
        "pointerup name", "mouseup name", "click name", "pointerdown plain",
        "mousedown plain", "FOCUS false", "blur name", "pointerup plain",
        "mouseup plain", "click plain", Report("|||false|false|r||BODY")}},
      {"fill: the focus, then the whole value in one beforeinput and input",
       R"({"do": "fill", "frame": "main", "selector": "#name", "value": "Ada"})",
       {"FOCUS true", "focus name", "beforeinput name insertText",
        "input name insertText", Report("Ada|||false|false|r||name")}},
      {"fill of a content-editable element sets its text",
       R"({"do": "fill", "frame": "main", "selector": "#editor", "value": "hi"})",
       {"FOCUS true", "focus editor", "beforeinput editor insertText",
        "input editor insertText", Report("||hi|false|false|r||editor")}},
      {"type: each character's keys and input; a cancelled keydown types "
       "nothing",
       R"({"do": "type", "frame": "main", "selector": "#notes", "text": "axb"})",
       {"FOCUS true", "focus notes", "keydown notes a", "keypress notes a",
        "beforeinput notes insertText", "input notes insertText",
        "keyup notes a", "keydown notes x", "keyup notes x", "keydown notes b",
        "keypress notes b", "beforeinput notes insertText",
        "input notes insertText", "keyup notes b",
        Report("|ab||false|false|r||notes")}},
      {"type stops at maxlength (only the result is compared)",
       R"({"do": "type", "frame": "main", "selector": "#name", "text": "abcdefg"})",
       {Report("abcde|||false|false|r||name")}},
      {"Backspace deletes the character before the caret",
       R"({"do": "fill", "frame": "main", "selector": "#name", "value": "Ada"},
          {"do": "press", "frame": "main", "selector": "#name", "key": "Backspace"})",
       {"FOCUS true", "focus name", "beforeinput name insertText",
        "input name insertText", "keydown name Backspace",
        "beforeinput name deleteContentBackward",
        "input name deleteContentBackward", "keyup name Backspace",
        Report("Ad|||false|false|r||name")}},
      {"Enter in a textarea is a line break",
       R"({"do": "press", "frame": "main", "selector": "#notes", "key": "Enter"})",
       {"FOCUS true", "focus notes", "keydown notes Enter",
        "keypress notes Enter", "beforeinput notes insertLineBreak",
        "input notes insertLineBreak", "keyup notes Enter",
        Report("|\\n||false|false|r||notes")}},
      {"Enter on a button clicks it",
       R"({"do": "press", "frame": "main", "selector": "#go", "key": "Enter"})",
       {"focus go", "keydown go Enter", "keypress go Enter", "click go",
        "keyup go Enter", Report("|||false|false|r||go")}},
      {"Tab moves on in tab order (the keyup goes to the new element); "
       "Shift+Tab from the first of document order goes to tabindex 1",
       R"({"do": "press", "frame": "main", "selector": "#notes", "key": "Tab"},
          {"do": "press", "frame": "main", "selector": "#name", "key": "Shift+Tab"})",
       {"FOCUS true", "focus notes", "keydown notes Tab", "blur notes",
        "focus editor", "keyup editor Tab", "blur editor", "focus name",
        "keydown name Shift", "keydown name Tab", "blur name", "focus first",
        "keyup first Tab", "keyup first Shift",
        Report("|||false|false|r||first")}},
      {"Tab skips tabindex -1, disabled and hidden elements and the "
       "unchecked radio buttons of a checked group; tabindex 1 came first",
       R"({"do": "press", "frame": "main", "selector": "#terms", "key": "Tab"},
          {"do": "press", "frame": "main", "selector": "#go", "key": "Tab"})",
       {"focus terms", "keydown terms Tab", "blur terms", "focus plan-a",
        "keyup plan-a Tab", "blur plan-a", "focus go", "keydown go Tab",
        "FOCUS true", "blur go", "focus user", "keyup user Tab",
        Report("|||false|false|r||user")}},
      {"a modifier with a character types nothing",
       R"({"do": "press", "frame": "main", "selector": "#name", "key": "Control+a"})",
       {"FOCUS true", "focus name", "keydown name Control", "keydown name a",
        "keyup name a", "keyup name Control",
        Report("|||false|false|r||name")}},
      {"check clicks a checkbox that is not checked, and then does nothing",
       R"({"do": "check", "frame": "main", "selector": "#terms"},
          {"do": "check", "frame": "main", "selector": "#terms"})",
       {"pointerdown terms", "mousedown terms", "focus terms", "pointerup terms",
        "mouseup terms", "click terms", "input terms", "change terms",
        Report("|||true|false|r||terms")}},
      {"a click on a label activates its control: the label takes no "
       "focus, the checkbox takes it and toggles",
       R"({"do": "click", "frame": "main", "selector": "#terms-label"})",
       {"pointerdown terms-label", "mousedown terms-label",
        "pointerup terms-label", "mouseup terms-label", "click terms-label",
        "focus terms", "click terms", "input terms", "change terms",
        Report("|||true|false|r||terms")}},
      {"a click on a submit button submits its form; the field that was "
       "edited fires change as it loses the focus",
       R"({"do": "fill", "frame": "main", "selector": "#user", "value": "ada"},
          {"do": "click", "frame": "main", "selector": "#login-go"})",
       {"FOCUS true", "focus user", "beforeinput user insertText",
        "input user insertText", "pointerdown login-go", "mousedown login-go",
        "FOCUS false", "change user", "blur user", "focus login-go",
        "pointerup login-go",
        "mouseup login-go", "click login-go", "submit login", "REPORT login:ada",
        Report("|||false|false|r||login-go")}},
      {"Enter in a field submits its form after the keypress, through its "
       "submit button",
       R"({"do": "type", "frame": "main", "selector": "#user", "text": "a"},
          {"do": "press", "frame": "main", "selector": "#user", "key": "Enter"})",
       {"FOCUS true", "focus user", "keydown user a", "keypress user a",
        "beforeinput user insertText", "input user insertText", "keyup user a",
        "keydown user Enter", "keypress user Enter",
        "beforeinput user insertLineBreak", "click login-go", "submit login",
        "REPORT login:a", "keyup user Enter",
        Report("|||false|false|r||user")}},
      {"select by value or label, then input and change",
       R"({"do": "select", "frame": "main", "selector": "#tags", "values": ["x", "y"]})",
       {"focus tags", "input tags", "change tags",
        Report("|||false|false|r|x+y|tags")}},
  };
  for (const ActionCase& c : kCases) {
    SCOPED_TRACE(c.name);
    // Each row runs the tool afresh and loads the page again, so no value, check mark or focus
    // carries over from the row before, and rows can be added or moved freely.
    const ToolRun run = RunActions(c.steps);
    EXPECT_EQ(run.status, 0) << run.err;
    std::vector<std::string> events = Events(run.out);
    // A row with a single expected line asks for the report alone, so everything before the last
    // line is dropped. Typing "abcdefg" into #name is such a row: only "abcde" in the report
    // matters. The test for an empty list keeps end() - 1 valid when the run printed nothing; the
    // comparison below then fails as it should.
    if (c.events.size() == 1 && !events.empty()) {
      events.erase(events.begin(), events.end() - 1);
    }
    EXPECT_EQ(events, c.events) << run.out;
    // This searches the raw output and not the list, so it also covers what the list has lost by
    // now: the hover events and, in a row that compares the report only, all the events before it.
    EXPECT_EQ(run.out.find("(untrusted)"), std::string::npos) << run.out;
  }
}

// The pointer comes from outside the page at first: over, then enter on
// every ancestor from the root; moving to another element leaves those
// that don't hold it.
TEST(UserActionsTest, ThePointerEntersAndLeavesAsInChromium) {
  // Two clicks are needed: the first brings the pointer in from outside, the second moves it
  // between two elements of the same page.
  const ToolRun run = RunActions(
      R"({"do": "click", "frame": "main", "selector": "#name"},
         {"do": "click", "frame": "main", "selector": "#plain"})");
  EXPECT_EQ(run.status, 0) << run.err;
  std::vector<std::string> hover;
  for (const std::string& event : Events(run.out, /*hover=*/true)) {
    // Hover output also holds moves, buttons, focus and the report; only boundary events are kept.
    // The blank in "out " ties the match to the end of a word, the event's type, with the target
    // after it.
    if (event.find("over") != std::string::npos ||
        event.find("out ") != std::string::npos ||
        event.find("enter") != std::string::npos ||
        event.find("leave") != std::string::npos) {
      hover.push_back(event);
    }
  }
  // The first click gives ten events, five for the pointer and then the same five for the mouse.
  // The second gives four for leaving name and four for entering plain. HTML, BODY and form are
  // neither left nor entered again, because they hold both elements.
  const std::vector<std::string> expected = {
      "pointerover name", "pointerenter HTML", "pointerenter BODY",
      "pointerenter form", "pointerenter name", "mouseover name",
      "mouseenter HTML", "mouseenter BODY", "mouseenter form",
      "mouseenter name", "pointerout name", "pointerleave name",
      "mouseout name", "mouseleave name", "pointerover plain",
      "pointerenter plain", "mouseover plain", "mouseenter plain"};
  EXPECT_EQ(hover, expected) << run.out;
}

// Each reason a user could not act: status 3, the step named, the reason
// said, and the run's earlier lines kept.
TEST(UserActionsTest, AnElementAUserCouldNotUseEndsTheRunWithStatus3) {
  // The message is a part of the error text, not the whole of it, so a row can give just the words
  // that set its reason apart.
  struct Refusal {
    const char* step;
    const char* message;
  };
  // Some rows differ only in where the obstacle lies: on the element itself (#invisible), on an
  // ancestor (#in-hidden, #in-none) or in the step's own value, as with the key "F13" or the
  // selector "##". For #colour the message also carries a count: the values "r" and "g" make the
  // "not 2" at its end.
  const Refusal kRefusals[] = {
      {R"({"do": "click", "frame": "main", "selector": "#nope"})",
       "step 4 (click): no element matches \"#nope\" in file://"},
      {R"({"do": "click", "frame": "main", "selector": "#in-hidden"})",
       "is hidden: its ancestor <div> has the hidden attribute"},
      {R"({"do": "click", "frame": "main", "selector": "#in-none"})",
       "is hidden: its ancestor <div> has the inline style display: none"},
      {R"({"do": "click", "frame": "main", "selector": "#invisible"})",
       "is hidden: its inline visibility is hidden"},
      {R"({"do": "fill", "frame": "main", "selector": "#secret", "value": "x"})",
       "is hidden: it is an <input type=hidden>"},
      {R"({"do": "click", "frame": "main", "selector": "#in-details"})",
       "is hidden: it is in a closed <details>"},
      {R"({"do": "click", "frame": "main", "selector": "#off"})",
       "step 4 (click): the element that \"#off\" matches (<button>) is "
       "disabled"},
      {R"({"do": "fill", "frame": "main", "selector": "#fenced", "value": "x"})",
       "(<input>) is disabled"},
      {R"({"do": "fill", "frame": "main", "selector": "#go", "value": "x"})",
       "is not a text field, a textarea or content-editable"},
      {R"({"do": "type", "frame": "main", "selector": "#ro", "text": "x"})",
       "is read-only"},
      {R"({"do": "check", "frame": "main", "selector": "#name"})",
       "is not a checkbox or a radio button"},
      {R"({"do": "uncheck", "frame": "main", "selector": "#plan-a"})",
       "is a radio button, which a user can't uncheck"},
      {R"({"do": "select", "frame": "main", "selector": "#colour", "value": "Blue"})",
       "has no option with the value or label \"Blue\""},
      {R"({"do": "select", "frame": "main", "selector": "#colour", "values": ["r", "g"]})",
       "takes one option (it has no multiple attribute), not 2"},
      {R"({"do": "select", "frame": "main", "selector": "#tags", "value": "z"})",
       "its option \"z\" is disabled"},
      {R"({"do": "press", "frame": "main", "selector": "#name", "key": "Hyper+x"})",
       "\"Hyper\" is not a modifier"},
      {R"({"do": "press", "frame": "main", "selector": "#name", "key": "F13"})",
       "no key \"F13\""},
      {R"({"do": "click", "frame": "main", "selector": "##"})",
       "\"##\" is not a valid selector"},
  };
  for (const Refusal& r : kRefusals) {
    SCOPED_TRACE(r.step);
    const ToolRun run = RunActions(r.step);
    EXPECT_EQ(run.status, 3) << run.out << run.err;
    EXPECT_NE(run.err.find(r.message), std::string::npos) << run.err;
    // Most rows leave the step's number out of their message, so it is checked here for every row.
    // It is 4 since the refused step follows the three set-up steps.
    EXPECT_NE(run.err.find("step 4 ("), std::string::npos) << run.err;
    // Nothing after the refused step ran.
    EXPECT_EQ(run.out.find("REPORT"), std::string::npos);
    EXPECT_EQ(run.out.find("cef_execute_command"), std::string::npos)
        << run.out;
  }
}

// Mistakes in the steps themselves are found before anything runs.
TEST(UserActionsTest, StepsWithoutWhatTheyNeedAreBadScenarios) {
  // Has the same form as the refusals above, but these steps are wrong as written, whatever the
  // page holds.
  struct BadStep {
    const char* step;
    const char* message;
  };
  // The rows cover a field that is missing, empty, of the wrong type or not known to the step.
  // Every message names the step's number and its action, so a row also proves that the mistake
  // was put down to the right step.
  const BadStep kBad[] = {
      {R"({"do": "click", "selector": "#go"})",
       "step 4 (click): \"frame\": missing"},
      {R"({"do": "click", "frame": "main"})",
       "step 4 (click): \"selector\": missing"},
      {R"({"do": "fill", "frame": "main", "selector": "#name"})",
       "step 4 (fill): \"value\": missing"},
      {R"({"do": "press", "frame": "main", "selector": "#name", "key": ""})",
       "step 4 (press): \"key\": must not be empty"},
      {R"({"do": "select", "frame": "main", "selector": "#tags"})",
       "step 4 (select): expected one of \"value\" and \"values\""},
      {R"({"do": "select", "frame": "main", "selector": "#tags", "values": [1]})",
       "step 4 (select): \"values\": expected a list of strings"},
      {R"({"do": "click", "frame": "main", "selector": "#go", "text": "x"})",
       "step 4 (click): \"text\": not a field of this step"},
  };
  for (const BadStep& b : kBad) {
    SCOPED_TRACE(b.step);
    const ToolRun run = RunActions(b.step);
    // Status 2 keeps a badly written scenario apart from status 3, where the steps were well
    // formed but the page refused one.
    EXPECT_EQ(run.status, 2) << run.err;
    EXPECT_NE(run.err.find(b.message), std::string::npos) << run.err;
    // The three set-up steps are correct and come first, yet they must print nothing: the whole
    // scenario has to be checked before its first step runs.
    EXPECT_EQ(run.out, "");
  }
}

}  // namespace
