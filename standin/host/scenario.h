// Scenarios: what pellucid-host does with a sub-process, step by step. A
// scenario is read from a JSON document (format in the README) or
// made from a list of page scripts, checked as a whole before anything
// starts, and then run against the real executable.
#ifndef STANDIN_HOST_SCENARIO_H_
#define STANDIN_HOST_SCENARIO_H_

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "host/host_output.h"
#include "host/query_router.h"
#include "host/sub_process_host.h"
#include "wire/wire_format.h"

namespace cef_standin {
namespace browser {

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
  };

  Action action = Action::kCreateBrowser;
  std::string label;  // "step 3 (create_frame)", for messages
  int browser_id = 1;
  // The frame the step acts on, sends through or focuses; none for a focus
  // change or message without a frame. Resolved to ids when checked.
  std::optional<int64_t> frame_id;
  int64_t parent_frame_id = 0;  // create_frame; 0 for the main frame
  std::string name;             // create_frame
  std::string url;              // create_frame; the script's url for run
  std::u16string script;        // run
  channel::FocusNode node = channel::FocusNode::kNone;  // focus
  channel::ProcessMessage message;                      // send_message
  std::optional<QueryRule> rule;                        // answer
};

struct Scenario {
  std::string process_type = "renderer";
  int exit_code = 0;
  std::vector<QueryRule> rules;
  std::vector<ScenarioStep> steps;
  FrameNames frame_names;
};

// Reads a scenario document. `base_dir` is where "file" paths of run steps
// are looked up when relative. False with `error` naming the step and the
// field at fault.
bool ParseScenario(const std::string& document, const std::string& base_dir,
                   Scenario* scenario, std::string* error);

// The scenario of `pellucid-host PAGE.js...`: one browser, a main frame
// "main" and a child frame "child1", "child2"... for each further page; all
// frames and their contexts first, then each page run in its frame.
bool PagesScenario(const std::vector<std::string>& page_paths,
                   Scenario* scenario, std::string* error);

// What happened when a scenario ran.
struct ScenarioOutcome {
  std::vector<HostEvent> events;
  ExitStatus exit_status;
  bool script_threw = false;
  // Set when the run did not complete: the sub-process could not start,
  // broke the channel, hung, ended early or refused a step.
  std::string failure;
  std::vector<std::string> warnings;
};

// Runs `scenario` against the executable: each step is sent and the
// sub-process left to become idle before the next, so the output does not
// depend on timing.
ScenarioOutcome RunScenario(const Scenario& scenario,
                            const LaunchOptions& launch);

}  // namespace browser
}  // namespace cef_standin

#endif  // STANDIN_HOST_SCENARIO_H_
