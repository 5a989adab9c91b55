// Scenarios: what pellucid-host does with a sub-process, step by step. A
// scenario is read from a JSON document (format in docs/page-authors.md) or
// made from a list of page scripts, checked as a whole before anything
// starts, and then run against the real executable.
#ifndef STANDIN_HOST_SCENARIO_H_
#define STANDIN_HOST_SCENARIO_H_

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "host/fetch_routes.h"
#include "host/host_output.h"
#include "host/query_rule.h"
#include "runtime/browser/host_event.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace host {

using browser::ExitStatus;
using browser::HostEvent;
using browser::LaunchOptions;

// The largest page, script file or scenario document read: a script run as
// one request must fit the channel's frame as UTF-16.
inline constexpr size_t kMaxInputFileBytes = size_t{4} << 20;
// The largest exit code a scenario may ask for: a process's exit status
// carries 8 bits. Negative ones are allowed: the executable returns 0 for
// them.
inline constexpr int kMaxExitCode = 255;

// Reads a whole regular file of at most kMaxInputFileBytes. False with
// `error` naming the file and saying what it is otherwise (missing, a
// directory, a FIFO or device, too large).
bool ReadInputFile(const std::string& path, std::string* text,
                   std::string* error);
// Every file that ReadInputFile has read whole in this process, in order:
// the run's inputs (pages, scenarios, scripts, route bodies, rules), which
// pellucid-host's own outputs must not overwrite.
const std::vector<std::string>& InputFilesRead();
// ReadInputFile, for UTF-8 text.
bool ReadScriptFile(const std::string& path, std::u16string* script,
                    std::string* error);

struct ScenarioStep {
  enum class Action {
    kCreateBrowser,
    kDestroyBrowser,
    kCreateFrame,
    kCreateContext,
    kReleaseContext,
    kRun,
    kFocus,
    kDetachFrame,
    kSendMessage,
    kAnswer,
    kLoad,
    kUserAction,  // click, fill, type, press, check, uncheck, select
  };

  Action action = Action::kCreateBrowser;
  // For messages: "step 3 (create_frame)", "step 4 (run, file page.js)".
  std::string label;
  int browser_id = 1;
  // The frame the step acts on, sends through or focuses; none for a focus
  // change or message without a frame. Resolved to ids when checked.
  std::optional<int64_t> frame_id;
  int64_t parent_frame_id = 0;  // create_frame; 0 for the main frame
  std::string name;             // create_frame
  std::string url;              // create_frame; the script's url for run
  std::u16string script;        // run
  wire::FocusNode node = wire::FocusNode::kNone;  // focus
  // focus: the element described ("<input type=email>") when node is
  // kDescribed; the CSS selector of the element to focus when has_selector.
  std::string node_description;
  bool has_selector = false;
  std::u16string selector;  // focus, and the element of a user action
  // kUserAction: its name ("click") and arguments (the value to fill, the
  // text to type, the key to press, the options to select).
  std::string user_action;
  std::vector<std::u16string> action_arguments;
  // A frame that the page makes ("main/iframe1"), found when the step
  // runs; frame_id is then unset.
  std::string page_frame;
  wire::ProcessMessage message;   // send_message
  std::optional<QueryRule> rule;  // answer
  bool optional = false;  // answer: answering no query is not an error
};

struct Scenario {
  std::string process_type = "renderer";
  int exit_code = 0;
  std::vector<QueryRule> rules;
  std::vector<FetchRoute> routes;
  std::vector<ScenarioStep> steps;
  FrameNames frame_names;
};

// Reads a scenario document. `base_dir` is where "file" paths of run steps
// are looked up when relative. False with `error` naming the step and the
// field at fault, or starting "LINE:COLUMN: " when it is not JSON.
//
// Besides its steps, a scenario may name its pages ("pages": a list of
// paths, relative to `base_dir` when not absolute): they are run as
// PagesScenario runs them, before the steps, which then find their frames
// (main, child1...) made.
bool ParseScenario(const std::string& document, const std::string& base_dir,
                   Scenario* scenario, std::string* error);

// Reads a document of answers alone ({"rules": [...], "routes": [...]}, as
// in a scenario) into `scenario`'s rules and routes: `pellucid-host --rules
// FILE PAGE...`. `base_dir` is where a route's "file" is looked up when
// relative. False with `error` as ParseScenario gives it.
bool ParseAnswerDocument(const std::string& document,
                         const std::string& base_dir, Scenario* scenario,
                         std::string* error);

// The scenario of `pellucid-host PAGE...`: one browser, a main frame "main"
// and a child frame "child1", "child2"... for each further page; all frames
// and their contexts first, then each page run in its frame. A page whose
// name ends in .html or .htm is loaded as a document instead (its frame's
// context is made by the load).
//
// The frames that pages make for their iframes are named after their
// parent: "main/NAME" for an iframe with a name attribute of letters,
// digits, "-" and "_" that no sibling has taken, "main/iframeN" otherwise,
// N counting the frames made in that parent from 1.
std::string PageFrameLabel(const std::string& parent_label,
                           const std::string& name, int ordinal,
                           const FrameNames& taken, int browser_id);
// A file: URL for an absolute path, percent-encoding what a URL path can't
// hold.
std::string FileUrl(const std::string& absolute_path);
bool PagesScenario(const std::vector<std::string>& page_paths,
                   Scenario* scenario, std::string* error);

// What happened when a scenario ran.
struct ScenarioOutcome {
  ExitStatus exit_status;
  bool script_threw = false;
  // The step during which the first script error arrived.
  std::string first_error_step;
  // Set when the run did not complete because of the sub-process: it could
  // not start, broke the channel, hung, ended early or refused a step. Names
  // the step.
  std::string failure;
  bool timed_out = false;  // the failure was a wait past the timeout
  // Set when the run stopped because of the scenario: an answer step that
  // answered no query, or a rule that could not tell whether it matches a
  // request. The sub-process was not at fault and was asked to end as
  // usual. Names the step.
  std::string scenario_fault;
  std::vector<std::string> warnings;
};

// Runs `scenario` against the executable: each step is sent and the
// sub-process left to become idle before the next, so the output does not
// depend on timing. `on_event` gets each event as it arrives (a script
// error that the sub-process gave only as the run's result among them).
ScenarioOutcome RunScenario(
    const Scenario& scenario, const LaunchOptions& launch,
    const std::function<void(const HostEvent&)>& on_event);

}  // namespace host
}  // namespace cef_standin

#endif  // STANDIN_HOST_SCENARIO_H_
