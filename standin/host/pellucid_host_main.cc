// pellucid-host: runs page scripts (or a scenario) against the real Pellucid
// executable, started as a renderer by a simulated browser process, and
// prints what the host browser process received, as it arrives.
//
//   pellucid-host [OPTIONS] PAGE.js...
//   pellucid-host [OPTIONS] --scenario FILE
//
// The exit codes are listed in kExitCodes.
#include <fcntl.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iostream>
#include <string>
#include <vector>

#include "CLI/CLI.hpp"
#include "include/cef_app.h"
#include "host/ecma_regex.h"
#include "host/host_output.h"
#include "host/scenario.h"
#include "host/sequence_chart.h"
#include "host/stderr_relay.h"
#include "host/termination_signals.h"
#include "host/text.h"

namespace {

using cef_standin::host::EventJson;
using cef_standin::host::ExitJson;
using cef_standin::host::HostEvent;
using cef_standin::host::LaunchOptions;
using cef_standin::host::PrettyRows;
using cef_standin::host::Scenario;
using cef_standin::host::ScenarioOutcome;

// These four values are what main returns, and kExitCodes prints them for --help, so a change to a
// number has to be made in both places.
constexpr int kCompleted = 0;
constexpr int kRunFailed = 1;
constexpr int kBadUsage = 2;
constexpr int kScenarioFault = 3;

// The memory in use that a run with --seed reports.
constexpr int64_t kSeededMemoryInUse = int64_t{64} << 20;

constexpr char kUsageLines[] =
    "usage: pellucid-host [OPTIONS] PAGE.html|PAGE.js...\n"
    "       pellucid-host [OPTIONS] --scenario FILE\n";

constexpr char kExitCodes[] =
    "Exit status:\n"
    "  0  the run completed\n"
    "  1  a script threw, or the renderer crashed, hung (past --timeout),\n"
    "     broke the channel or refused a step, or the chart could not be\n"
    "     written\n"
    "  2  bad usage, or a page, file or scenario that can't be used\n"
    "     (nothing ran)\n"
    "  3  the scenario did not fit the run: an answer step found no open\n"
    "     query, or a rule could not tell within --timeout whether it\n"
    "     matches a request (the renderer was not at fault)\n"
    "  129, 130, 143  ended by SIGHUP, SIGINT or SIGTERM (128 + the signal):\n"
    "     the renderer was ended too, and what it sent before is printed\n"
    "When more than one of 1 and 3 applies, 1 is given.\n"
    "Lines on stderr: \"pellucid-host: ...\" are this tool's own; what the\n"
    "sub-process writes to its stderr or stdout comes after \"renderer: \"\n"
    "(the value of --type), with control characters escaped, but for its\n"
    "console lines and uncaught exceptions, which are rows of the output\n"
    "(--verbose passes them on too).\n";

// Every line of the tool's own on stderr starts with this. What it says
// may quote the scenario or the page (a frame's name, the bytes the JSON
// reader stopped at): escaped for a terminal like the page's own text.
void Say(const std::string& what) {
  // The prefix, the escaped text and the newline are joined first, so that one fwrite puts out the
  // whole line.
  const std::string line =
      "pellucid-host: " + cef_standin::host::TerminalSafeBytes(what) + "\n";
  std::fwrite(line.data(), 1, line.size(), stderr);
}

// Returns kBadUsage so that main can write "return UsageError(...)" in one step. The usage lines
// and the hint follow the message on stderr, which keeps stdout free for the run's rows.
int UsageError(const std::string& what) {
  Say(what);
  std::fprintf(stderr, "%sRun with --help for more information.\n",
               kUsageLines);
  return kBadUsage;
}

// write may take only part of the data, so the loop moves on by what was taken until nothing is
// left. An interrupted call is tried again. A result of 0 counts as failure, since retrying it
// could loop for ever. With size 0 it succeeds without writing.
bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t wrote = write(fd, data, size);
    if (wrote < 0 && errno == EINTR) continue;
    if (wrote <= 0) return false;
    data += wrote;
    size -= static_cast<size_t>(wrote);
  }
  return true;
}

std::string DefaultExecutable() {
  char path[PATH_MAX];
  // readlink adds no terminating zero, so the string is built from the returned length. For a tool
  // at /opt/bin/pellucid-host the result is /opt/bin/Pellucid. If the link can't be read, the bare
  // name is used, which is then relative to the working directory.
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "Pellucid";
  std::string self(path, static_cast<size_t>(length));
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".")
                                     : self.substr(0, slash)) +
         "/Pellucid";
}

std::string Directory(const std::string& path) {
  // The root needs its own case because cutting "/run.json" at its slash would leave an empty
  // string. "run.json" gives ".", "/run.json" gives "/" and "a/run.json" gives "a".
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  // realpath fails for a path that does not exist. Such a path is passed on as given, so the error
  // is left to the code that uses it.
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

// Whether both paths name one existing file.
bool SameFile(const std::string& a, const std::string& b) {
  // Comparing device and inode finds the same file behind a symbolic link, a hard link or another
  // spelling of the path. An empty path, or one that stat can't reach, matches nothing, so a chart
  // file that does not exist yet never counts as an input.
  struct stat first;
  struct stat second;
  return !a.empty() && !b.empty() && stat(a.c_str(), &first) == 0 &&
         stat(b.c_str(), &second) == 0 && first.st_dev == second.st_dev &&
         first.st_ino == second.st_ino;
}

}  // namespace

int main(int argc, char** argv) {
  CLI::App app(
      "Runs the pages (or the scenario) in the Pellucid executable, started "
      "as a renderer, and prints what the host browser process received, "
      "line by line as it arrives.",
      "pellucid-host");
  app.set_version_flag("--version", "pellucid-host " PELLUCID_VERSION,
                       "Print the version and exit");
  bool json = false;
  bool pretty = false;
  std::string executable;
  std::string scenario_path;
  int timeout_seconds = 60;
  std::vector<std::string> pages;
  // The option is kept so that --pretty can exclude it. Giving both is then a parse error, and
  // json and pretty are never both true.
  CLI::Option* json_option = app.add_flag(
      "--json", json,
      "One JSON object per line (the default unless stdout is a terminal)");
  app.add_flag("--pretty", pretty, "A table (the default on a terminal)")
      ->excludes(json_option);
  app.add_option("--exe", executable,
                 "The executable (default: Pellucid beside this tool)")
      ->type_name("PATH");
  app.add_option("--timeout", timeout_seconds,
                 "How long the start, one step or the end may take before "
                 "the renderer counts as hung, and how long one rule may "
                 "take to match one request (default 60)")
      ->check(CLI::Range(1, 86400))
      ->type_name("SECONDS");
  std::string chart_path;
  app.add_option("--chart", chart_path,
                 "Also write the run as an SVG sequence chart to FILE")
      ->type_name("FILE");
  // 0 stands for "not given". The range below starts at 1, so no value from the command line can
  // be mistaken for it.
  int seed = 0;
  app.add_option("--seed", seed,
                 "Fix the figures that come from the renderer process, so "
                 "that runs print the same lines: cef_prepare_renderer "
                 "reports N as the process id, cef_check_browser_memory "
                 "64 MiB in use; and seed the page's crypto random numbers "
                 "with N (without it they are the same on every run too)")
      ->check(CLI::Range(1, INT32_MAX))
      ->type_name("N");
  bool verbose = false;
  app.add_flag("--verbose", verbose,
               "Also pass on the sub-process's stderr lines that repeat a "
               "row (its console lines and uncaught exceptions)");
  app.add_option("--scenario", scenario_path,
                 "Run the steps of a scenario document")
      ->type_name("FILE");
  std::string rules_path;
  app.add_option("--rules", rules_path,
                 "With pages: how the host answers their cefQuery calls and "
                 "fetches (a document of \"rules\" and \"routes\", as in a "
                 "scenario)")
      ->type_name("FILE");
  app.add_option("pages", pages,
                 "Pages (HTML documents, .html or .htm) or page scripts, in "
                 "frames main, child1...")
      ->type_name("PAGE");
  app.footer(kExitCodes);
  // "--exe=" would otherwise take the next argument as its value.
  for (int i = 1; i < argc && std::string(argv[i]) != "--"; ++i) {
    const std::string arg = argv[i];
    // Matches only a long option whose first "=" is also its last character: "--exe=" is refused,
    // while "--exe=a=" and "--exe=a" pass. The loop ends at a bare "--", after which arguments are
    // no longer options.
    if (arg.size() > 3 && arg.rfind("--", 0) == 0 && arg.back() == '=' &&
        arg.find('=') == arg.size() - 1) {
      return UsageError(arg.substr(0, arg.size() - 1) +
                        ": the value after \"=\" is empty");
    }
  }
  try {
    app.parse(argc, argv);
  } catch (const CLI::ParseError& e) {
    // The library throws for --help and --version too, with exit code 0, and its own exit prints
    // their text. Other parse errors become status 2 in place of the library's own codes.
    if (e.get_exit_code() == 0) return app.exit(e);  // --help, --version
    return UsageError(e.what());
  }
  if (!scenario_path.empty() && !pages.empty()) {
    return UsageError("give pages or --scenario, not both");
  }
  if (scenario_path.empty() && pages.empty()) {
    return UsageError("no page to run");
  }
  if (!rules_path.empty() && !scenario_path.empty()) {
    return UsageError(
        "--rules is for pages; a scenario has its own rules and routes");
  }

  // Both branches below fill this one object, so everything after them is the same for pages and
  // for a scenario document. Input that can't be used returns kBadUsage before CEF is started.
  Scenario scenario;
  std::string error;
  // How the tool's own lines name a scenario's steps.
  std::string source;
  if (!scenario_path.empty()) {
    std::string text;
    if (!cef_standin::host::ReadInputFile(scenario_path, &text, &error)) {
      Say("the scenario: " + error);
      return kBadUsage;
    }
    if (!cef_standin::host::ParseScenario(text, Directory(scenario_path),
                                          &scenario, &error)) {
      // An error that starts with a digit is taken to start with a position and is joined without
      // a space. For example, "12: bad" becomes "run.json:12: bad", while "bad" becomes "run.json:
      // bad".
      const bool located = !error.empty() && error[0] >= '0' && error[0] <= '9';
      Say(scenario_path + (located ? ":" : ": ") + error);
      return kBadUsage;
    }
    source = scenario_path + ": ";
  } else {
    for (std::string& page : pages) page = Absolute(page);
    if (!cef_standin::host::PagesScenario(pages, &scenario, &error)) {
      Say(error);
      return kBadUsage;
    }
    std::string text;
    // The rules document is parsed into the scenario that the pages have just filled. The two
    // calls are joined by "||", so a failed read skips the parse and its error is the one reported
    // below.
    if (!rules_path.empty() &&
        (!cef_standin::host::ReadInputFile(rules_path, &text, &error) ||
         !cef_standin::host::ParseAnswerDocument(text, Directory(rules_path),
                                                 &scenario, &error))) {
      const bool located = !error.empty() && error[0] >= '0' && error[0] <= '9';
      Say(rules_path + (located ? ":" : ": ") + error);
      return kBadUsage;
    }
  }

  LaunchOptions launch;
  launch.executable = executable.empty() ? DefaultExecutable() : executable;
  // The option's upper limit of 86400 seconds gives 86,400,000 milliseconds, which fits an int.
  launch.timeout_ms = timeout_seconds * 1000;
  if (seed != 0) {
    launch.environment.push_back("PELLUCID_STANDIN_PROCESS_ID=" +
                                 std::to_string(seed));
    launch.environment.push_back("PELLUCID_STANDIN_MEMORY_IN_USE=" +
                                 std::to_string(kSeededMemoryInUse));
    // The page environment's seed of crypto (page_environment.cc).
    launch.environment.push_back("PELLUCID_STANDIN_SEED=" +
                                 std::to_string(seed));
  }
  if (access(launch.executable.c_str(), X_OK) != 0) {
    return UsageError(
        "no executable at " + launch.executable +
        (executable.empty() ? " (build it, or give --exe PATH)" : ""));
  }
  if (!chart_path.empty()) {
    // What the run read (pages, the scenario, its scripts, rules, route
    // bodies), and the executable.
    std::vector<std::string> inputs = cef_standin::host::InputFilesRead();
    // The list has to be taken after the scenario, pages and rules were loaded, as it holds what
    // was read up to then. The executable is added by hand because this tool doesn't read it as an
    // input.
    inputs.push_back(launch.executable);
    for (const std::string& input : inputs) {
      if (SameFile(chart_path, input)) {
        return UsageError("--chart " + chart_path +
                          " would overwrite an input of the run (" + input +
                          ")");
      }
    }
  }
  // The chart's file is opened (not emptied) before anything runs, so that
  // one that can't be written is said at once; it is written at the end.
  int chart_fd = -1;
  if (!chart_path.empty()) {
    // O_TRUNC is left out so that an existing chart keeps its content while the run goes on.
    // O_CLOEXEC keeps the descriptor from being inherited by the executable that is started later.
    chart_fd = open(chart_path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0666);
    struct stat chart_stat;
    // The check is made on the open descriptor, so it concerns the very file that will be written.
    // A directory, device or pipe is refused, since the chart is written by emptying the file
    // first.
    if (chart_fd < 0 || fstat(chart_fd, &chart_stat) != 0 ||
        !S_ISREG(chart_stat.st_mode)) {
      // The reason is put into words before close, which could change errno.
      const std::string why =
          chart_fd < 0 ? std::strerror(errno) : "not a regular file";
      if (chart_fd >= 0) close(chart_fd);
      Say("--chart " + chart_path + ": cannot write the chart there (" + why +
          "); nothing ran");
      return kBadUsage;
    }
  }
  cef_standin::host::HandleTerminationSignals();
  // The waits for the renderer stop at a termination signal.
  launch.stop_fd = cef_standin::host::TerminationSignalFd();
  // Gives an empty string while no termination signal has come, and the message for the user once
  // one has.
  launch.stop_requested = [] {
    const int signal = cef_standin::host::ReceivedTerminationSignal();
    if (!signal) return std::string();
    return std::string("pellucid-host was ended by ") +
           cef_standin::host::TerminationSignalName(signal) +
           "; so was the sub-process";
  };
  // The lambda refers to scenario, which lives in main until after RunScenario has returned.
  // process_type is read anew for each line.
  launch.stderr_line = [&scenario, verbose](const std::string& line) {
    const std::string relayed =
        cef_standin::host::RelayedLine(scenario.process_type, verbose, line);
    std::fwrite(relayed.data(), 1, relayed.size(), stderr);
  };

  // After this exactly one of json and pretty is true, and the later code tests just one of them.
  // Without either flag, a pipe or a file gets JSON and a terminal gets the table.
  if (!json && !pretty) {
    json = !isatty(STDOUT_FILENO);
    pretty = !json;
  }
  // Each line goes out as it is complete.
  std::setvbuf(stdout, nullptr, _IOLBF, 1 << 16);
  // The rows, the chart and the JSON output each keep their own table of frame names, all starting
  // from the scenario's. The event callback below has to update all three when a frame is created.
  PrettyRows rows(scenario.frame_names);
  cef_standin::host::SequenceChart chart(scenario.frame_names);
  cef_standin::host::FrameNames names = scenario.frame_names;
  auto print = [](const std::string& text) {
    std::fwrite(text.data(), 1, text.size(), stdout);
  };
  if (pretty) print(rows.Header());
  if (chart_fd >= 0) {
    // Answers go to the chart alone and are not printed, so the hook is set only when a chart was
    // asked for.
    launch.answer_sent = [&chart](int browser_id, int64_t frame_id,
                                  const cef_standin::wire::ProcessMessage& m) {
      chart.AddAnswer(browser_id, frame_id, m);
    };
  }
  // The browser process: CEF starts the executable for its renderer.
  CefSettings settings;
  settings.no_sandbox = true;
  // CefString wraps the settings' own string here, so the assignment writes the path into settings
  // rather than into a temporary.
  CefString(&settings.browser_subprocess_path) = launch.executable;
  if (!CefInitialize(CefMainArgs(argc, argv), settings, nullptr, nullptr)) {
    Say("CEF could not be initialized; nothing ran");
    return kRunFailed;
  }
  const ScenarioOutcome outcome = cef_standin::host::RunScenario(
      scenario, launch, [&](const HostEvent& event) {
        // The new frame's name is stored before the event is printed, so that the row announcing
        // the frame can already use it.
        if (event.kind == HostEvent::Kind::kFrameCreated) {
          names[{event.browser_id, event.frame_id}] = event.frame_label;
          rows.AddName(event.browser_id, event.frame_id, event.frame_label);
          chart.AddName(event.browser_id, event.frame_id, event.frame_label);
        }
        print(json ? EventJson(event, names) + "\n" : rows.Row(event));
        if (chart_fd >= 0) chart.Add(event);
      });
  // The browser process object has to live between CefInitialize and CefShutdown, so this waits
  // until RunScenario has returned.
  CefShutdown();
  print(json ? ExitJson(outcome.exit_status.code) + "\n"
             : PrettyRows::Footer(outcome.exit_status.code));
  // Flushed before anything is said on stderr, so that the rows come before the closing messages
  // when both streams go to one place.
  std::fflush(stdout);

  // What the tool says at the end, most telling first; the chart ends
  // with the first of them.
  std::vector<std::string> said;
  // Each later case may replace the status of an earlier one, while the messages add up. A
  // scenario fault (3) followed by a thrown script (1) therefore ends with 1 and prints both
  // lines.
  int status = kCompleted;
  if (!outcome.scenario_fault.empty()) {
    said.push_back(source + outcome.scenario_fault);
    status = kScenarioFault;
  }
  if (!outcome.failure.empty()) {
    said.push_back(source + outcome.failure);
    status = kRunFailed;
  }
  // A timeout or a termination signal already accounts for the sub-process's death, so a kill is
  // reported only when neither took place.
  if (!outcome.exit_status.exited && outcome.exit_status.signal != 0 &&
      !outcome.timed_out &&
      !cef_standin::host::ReceivedTerminationSignal()) {
    said.push_back("the sub-process was killed by signal " +
                   std::to_string(outcome.exit_status.signal));
    status = kRunFailed;
  }
  if (outcome.script_threw) {
    said.push_back(source + "a script threw (the first error came during " +
                   outcome.first_error_step + "); its error is in the output");
    status = kRunFailed;
  }
  // A termination signal outranks every status set above: SIGINT, which is 2, gives 130. No line
  // is added to the list for it here.
  if (const int signal = cef_standin::host::ReceivedTerminationSignal()) {
    status = 128 + signal;
  }
  if (chart_fd >= 0) {
    // The chart has room for one verdict, picked in the order failure, thrown script, scenario
    // fault, then whatever else was said. The order differs from that of the stderr lines, where a
    // scenario fault comes first.
    std::string how = "passed";
    if (!outcome.failure.empty()) {
      how = (outcome.timed_out ? "timed out: " : "failed: ") + outcome.failure;
    } else if (outcome.script_threw) {
      how = "failed: a script threw (the first error came during " +
            outcome.first_error_step + ")";
    } else if (!outcome.scenario_fault.empty()) {
      how = "failed: " + outcome.scenario_fault;
    } else if (!said.empty()) {
      how = "failed: " + said.front();
    }
    const std::string svg = chart.Svg(outcome.exit_status.code, how);
    // The old content is dropped only now, when the new chart is complete in memory. Nothing was
    // written through this descriptor before, so writing starts at offset 0. If the file can't be
    // emptied, nothing is written.
    bool written = ftruncate(chart_fd, 0) == 0 &&
                   WriteAll(chart_fd, svg.data(), svg.size());
    // Saved at once, since close may change errno.
    const int write_errno = errno;
    if (close(chart_fd) != 0) written = false;
    if (!written) {
      said.push_back("could not write the chart to " + chart_path + ": " +
                     std::strerror(write_errno));
      // A status of 128 plus a signal is kept, so the caller still learns that the run was ended
      // from outside.
      if (status == kCompleted || status == kScenarioFault) status = kRunFailed;
    }
  }
  // Warnings are printed ahead of the closing messages and leave the exit status as it is.
  for (const std::string& warning : outcome.warnings) {
    Say("warning: " + warning);
  }
  for (const std::string& line : said) Say(line);
  if (cef_standin::host::EcmaRegex::EngineStuck()) {
    // A rule's match still runs on the engine's thread: no static
    // destructor may run under it.
    std::fflush(nullptr);
    // _exit runs no static destructors and flushes no stdio buffers, which is why all streams are
    // flushed just before it.
    _exit(status);
  }
  return status;
}
