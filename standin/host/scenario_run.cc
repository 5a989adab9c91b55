// RunScenario: a scenario's steps, played by pellucid-host's client of
// libcef's browser half.
#include <map>
#include <optional>
#include <string>
#include <utility>

#include "host/libcef_browser_process.h"
#include "host/scenario.h"
#include "host/text.h"

namespace cef_standin {
namespace host {

namespace {

using Action = ScenarioStep::Action;

// Sends one step and returns the sequence number that RunScenario later passes to host.refused.
// Where a case reads *step.frame_id, the frame must be set by then: either by the check of the
// scenario or, for a frame that a page made, by the lookup in the step loop. ChangeFocus and
// SendProcessMessage get the optional itself, since those steps may have no frame.
uint32_t SendStep(const ScenarioStep& step, LibcefBrowserProcess& host) {
  switch (step.action) {
    case Action::kCreateBrowser:
      return host.CreateBrowser(step.browser_id);
    case Action::kDestroyBrowser:
      return host.DestroyBrowser(step.browser_id);
    case Action::kCreateFrame:
      return host.CreateFrame(step.browser_id, *step.frame_id,
                              step.parent_frame_id, step.name, step.url);
    case Action::kCreateContext:
      return host.CreateContext(*step.frame_id);
    case Action::kReleaseContext:
      return host.ReleaseContext(*step.frame_id);
    case Action::kRun:
      return host.RunScript(*step.frame_id, step.script, step.url);
    case Action::kLoad:
      return host.Navigate(*step.frame_id, step.url);
    case Action::kFocus:
      // A selector is looked up in one frame's document, so this form needs a frame; a plain focus
      // change can do without one.
      if (step.has_selector) {
        return host.FocusElement(step.browser_id, *step.frame_id,
                                 step.selector);
      }
      return host.ChangeFocus(step.browser_id, step.frame_id, step.node,
                              step.node_description);
    case Action::kUserAction:
      return host.UserAction(step.browser_id, *step.frame_id,
                             step.user_action, step.selector,
                             step.action_arguments);
    case Action::kDetachFrame:
      return host.DetachFrame(*step.frame_id);
    case Action::kSendMessage:
      return host.SendProcessMessage(step.browser_id, step.frame_id,
                                     step.message);
    case Action::kAnswer:
      host.AnswerPendingQueries(*step.rule);
      return 0;
  }
  return 0;
}

}  // namespace

ScenarioOutcome RunScenario(
    const Scenario& scenario, const LaunchOptions& launch,
    const std::function<void(const HostEvent&)>& on_event) {
  ScenarioOutcome outcome;
  LaunchOptions options = launch;
  // The process type comes from the scenario and replaces whatever the caller's launch options
  // held, hence the copy.
  options.process_type = scenario.process_type;
  LibcefBrowserProcess host;
  // One timeout serves for rules, for routes and in the messages: launch.timeout_ms is passed to
  // the router here and to FindRoute below.
  host.router().set_match_timeout_ms(launch.timeout_ms);
  for (const QueryRule& rule : scenario.rules) host.router().AddRule(rule);
  // A route that could not tell whether it takes a URL, as a rule that
  // could not tell: the scenario's fault.
  std::string route_failure;
  host.set_resource_handler(
      [&](int browser_id, int64_t frame_id, const std::string& method,
          const std::string& url,
          const std::u16string& body) -> std::optional<FetchAnswer> {
        std::u16string url16;
        FromUtf8(url, &url16);
        std::string problem;
        const FetchRoute* route = FindRoute(scenario.routes, method, url16,
                                            launch.timeout_ms, &problem);
        // Only the first route failure is kept. It can't stop the run from inside this callback,
        // so it waits in route_failure until rule_failed looks at it after a wait.
        if (!problem.empty() && route_failure.empty()) {
          route_failure = problem + " could not match the fetch of " +
                          TerminalQuotedShort(url16);
        }
        if (!route) return std::nullopt;
        return route->answer;
      });

  // Names the current step in faults, failures, warnings and first_error_step. It must be updated
  // before a step is sent, or an error would be put down to the step before.
  std::string where = "start-up";
  uint32_t run_sequence = 0;  // of the run step under way
  bool run_reported_error = false;
  // The scenario's frames and those that pages made, by name.
  FrameNames names = scenario.frame_names;
  std::map<std::pair<int, int64_t>, int> frames_made;  // per parent
  // Every event passes through here on its way to on_event: a new frame is given its name first,
  // and a script error is noted in the outcome.
  auto emit = [&](const HostEvent& event) {
    if (event.kind == HostEvent::Kind::kFrameCreated) {
      HostEvent named = event;
      auto parent = names.find({event.browser_id, event.parent_frame_id});
      const std::string parent_label =
          parent != names.end() ? parent->second
                                : "#" + std::to_string(event.parent_frame_id);
      // A new map entry starts at 0, so the first frame made in a parent gets 1, the next 2:
      // "main/iframe1", "main/iframe2". The browser is part of the key, so each browser counts on
      // its own.
      const int ordinal =
          ++frames_made[{event.browser_id, event.parent_frame_id}];
      named.frame_label = PageFrameLabel(parent_label, event.name, ordinal,
                                         names, event.browser_id);
      // Stored for later lookups: a frame nested in this one finds its parent's label here, and a
      // step with a page_frame finds its id.
      names[{event.browser_id, event.frame_id}] = named.frame_label;
      on_event(named);
      return;
    }
    if (event.kind == HostEvent::Kind::kUncaughtException) {
      // Must come before script_threw is set, as that flag is what tells the first error from
      // later ones.
      if (!outcome.script_threw) outcome.first_error_step = where;
      outcome.script_threw = true;
      run_reported_error = true;
    }
    on_event(event);
  };
  host.set_event_listener(emit);
  // A script failure that the sub-process gave only as the run's result
  // takes its place after what the script sent before it failed.
  const ScenarioStep* run_step = nullptr;
  host.set_script_result_listener([&](const wire::Frame& result) {
    // Reports only a result without the flag, for the run under way, and only if no uncaught
    // exception came during that run; otherwise the same error would be reported twice.
    if (result.flag || result.sequence != run_sequence || run_reported_error) {
      return;
    }
    HostEvent event;
    event.kind = HostEvent::Kind::kUncaughtException;
    event.browser_id = run_step->browser_id;
    event.frame_id = *run_step->frame_id;
    event.text = result.exception;
    // Goes through emit and not straight to on_event, so that the outcome records the error and
    // its step too.
    emit(event);
  });

  const auto seconds = [&launch] {
    const int ms = launch.timeout_ms;
    // Whole seconds are shown as such: 2000 gives "2 s", while 1500 gives "1500 ms".
    return ms % 1000 ? std::to_string(ms) + " ms"
                     : std::to_string(ms / 1000) + " s";
  };
  // Whether a rule failed; it is then the scenario's fault.
  const auto rule_failed = [&]() {
    if (!route_failure.empty()) {
      outcome.scenario_fault = where + ": " + route_failure;
      return true;
    }
    const auto& failure = host.router().rule_failure();
    if (!failure) return false;
    // Looks in the scenario's own table, so a frame that isn't in it is shown by its id, as "#5".
    auto name =
        scenario.frame_names.find({failure->browser_id, failure->frame_id});
    const std::string frame =
        name != scenario.frame_names.end()
            ? "\"" + TerminalSafeBytes(name->second) + "\""
            : "#" + std::to_string(failure->frame_id);
    outcome.scenario_fault =
        where + ": " + failure->rule + " could not match the request " +
        TerminalQuotedShort(failure->request) + " from frame " + frame +
        " of browser " + std::to_string(failure->browser_id) + ": " +
        failure->problem + " (--timeout " + seconds() +
        "); the renderer is not at fault, and the run ended there";
    return true;
  };
  // Copies the host's failure into the outcome, and returns false with the outcome untouched if
  // there is none. A hang gets its own wording with the timeout; other failures use the host's
  // error text.
  const auto host_failed = [&]() {
    if (!host.failed()) return false;
    outcome.timed_out = host.hung();
    outcome.failure =
        where + ": " +
        (host.hung() ? "the renderer was not done within " + seconds() +
                           " (--timeout) and was killed"
                     : host.error());
    return true;
  };

  // Even after a failed launch, End is called, because the exit status comes from it.
  if (!host.Launch(options)) {
    host_failed();
    outcome.exit_status = host.End(scenario.exit_code);
    return outcome;
  }
  // Each step is resolved, sent and waited for before the next one. Every break leads to the
  // common ending below, so the sub-process is ended whatever stopped the loop.
  for (const ScenarioStep& scenario_step : scenario.steps) {
    where = scenario_step.label;
    ScenarioStep step_copy;
    const ScenarioStep* found = &scenario_step;
    if (!scenario_step.page_frame.empty()) {
      // A frame that a page made: named by now, or the scenario is wrong.
      std::optional<int64_t> id;
      // The name is matched within the step's browser only, since another browser may have a frame
      // of the same name.
      for (const auto& [key, name] : names) {
        if (key.first == scenario_step.browser_id &&
            name == scenario_step.page_frame) {
          id = key.second;
        }
      }
      if (!id) {
        outcome.scenario_fault = where + ": no page has made a frame \"" +
                                 TerminalSafeBytes(scenario_step.page_frame) +
                                 "\" in browser " +
                                 std::to_string(scenario_step.browser_id);
        break;
      }
      // The scenario is const, so the id found goes into a copy that lasts for this pass of the
      // loop.
      step_copy = scenario_step;
      step_copy.frame_id = id;
      found = &step_copy;
    }
    const ScenarioStep& step = *found;
    if (step.action == Action::kAnswer) {
      const int answered = host.AnswerPendingQueries(*step.rule);
      // Asked before the count is judged: a rule that could not tell may also have answered
      // nothing, and the fault should then name the rule and not a missing query.
      if (rule_failed()) break;
      if (answered == 0 && !step.optional) {
        outcome.scenario_fault =
            where +
            ": no open query matches it (add \"optional\": true to an "
            "answer step that may find none)";
        break;
      }
      if (!host.WaitUntilIdle()) break;
      if (rule_failed()) break;
      continue;
    }
    const uint32_t sequence = SendStep(step, host);
    if (step.action == Action::kRun) {
      // The script result listener reads these three, so they are set before the wait in which the
      // script runs.
      run_sequence = sequence;
      run_step = &step;
      run_reported_error = false;
    }
    // When the wait fails, rule_failed is not asked; the cause is filled in after the loop, where
    // a host failure comes first.
    if (!host.WaitUntilIdle() || rule_failed()) break;
    // Reaching the cap is a warning only: the run goes on with the next step.
    if (host.timers_capped()) {
      outcome.warnings.push_back(
          where + ": " + std::to_string(LibcefBrowserProcess::MaxTimerRunsPerWait()) +
          " timers ran and more are set (a setInterval that is never "
          "cleared?); the step ended with them pending");
    }
    if (host.refused(sequence)) {
      // A reason is the page's answer (no element matches a selector):
      // the scenario did not fit the page.
      const std::string reason = host.refusal_reason(sequence);
      if (reason.empty()) {
        outcome.failure = where + ": the sub-process refused it";
      } else {
        outcome.scenario_fault = where + ": " + reason;
      }
      break;
    }
  }
  // After a host failure the label of the step stays, so that the failure names it. Otherwise
  // errors that arrive while the process ends are put down to the end of the run.
  if (!host.failed()) where = "the end of the run";
  // run_step may point at a step_copy that is gone by now; with 0 here, the result of an earlier
  // run no longer matches and the listener returns before reading it.
  run_sequence = 0;
  outcome.exit_status = host.End(scenario.exit_code);
  // A cause found in the loop is kept. Otherwise the host is asked first, and the rules only if it
  // did not fail, so at most one of failure and scenario_fault is set here.
  if (outcome.failure.empty() && outcome.scenario_fault.empty()) {
    host_failed() || rule_failed();
  }
  // Read after End, so that warnings given while the process ended are included; they follow the
  // timer warnings of the steps.
  const std::vector<std::string> warnings = host.warnings();
  outcome.warnings.insert(outcome.warnings.end(), warnings.begin(),
                          warnings.end());
  return outcome;
}

}  // namespace host
}  // namespace cef_standin
