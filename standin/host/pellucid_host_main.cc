// pellucid-host: runs page scripts (or a scenario) against the real Pellucid
// executable, started as a renderer by a simulated browser process, and
// prints what the host browser process received.
//
//   pellucid-host [--pretty|--json] [--exe PATH] [--timeout SECONDS] PAGE.js...
//   pellucid-host [--pretty|--json] [--exe PATH] [--timeout SECONDS]
//                 --scenario FILE
//
// Exit status: 0 when the run completed, 1 when a script threw or the
// sub-process ended abnormally, 2 for bad usage or an invalid scenario.
#include <limits.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

#include "host/host_output.h"
#include "host/scenario.h"

namespace {

using cef_standin::browser::EventJson;
using cef_standin::browser::ExitJson;
using cef_standin::browser::LaunchOptions;
using cef_standin::browser::PrettyTable;
using cef_standin::browser::Scenario;
using cef_standin::browser::ScenarioOutcome;

constexpr int kCompleted = 0;
constexpr int kRunFailed = 1;
constexpr int kBadUsage = 2;

constexpr char kUsage[] =
    "usage: pellucid-host [--pretty|--json] [--exe PATH] [--timeout SECONDS] "
    "PAGE.js...\n"
    "       pellucid-host [--pretty|--json] [--exe PATH] [--timeout SECONDS] "
    "--scenario FILE\n"
    "Runs the pages (or the scenario) in the Pellucid executable, started as\n"
    "a renderer, and prints what the host browser process received.\n"
    "  --json           one JSON object per line (the default unless stdout\n"
    "                   is a terminal)\n"
    "  --pretty         an aligned table (the default on a terminal)\n"
    "  --exe PATH       the executable (default: Pellucid beside this tool)\n"
    "  --timeout SECONDS  how long the start, one step or the end may take\n"
    "                   before the renderer counts as hung (default 60)\n"
    "  --scenario FILE  run the steps of a scenario document\n";

int UsageError(const std::string& what) {
  std::cerr << "pellucid-host: " << what << "\n" << kUsage;
  return kBadUsage;
}

std::string DefaultExecutable() {
  char path[PATH_MAX];
  const ssize_t length = readlink("/proc/self/exe", path, sizeof path - 1);
  if (length <= 0) return "Pellucid";
  std::string self(path, static_cast<size_t>(length));
  const size_t slash = self.rfind('/');
  return (slash == std::string::npos ? std::string(".")
                                     : self.substr(0, slash)) +
         "/Pellucid";
}

std::string Directory(const std::string& path) {
  const size_t slash = path.rfind('/');
  if (slash == std::string::npos) return ".";
  return slash == 0 ? "/" : path.substr(0, slash);
}

std::string Absolute(const std::string& path) {
  char resolved[PATH_MAX];
  if (realpath(path.c_str(), resolved)) return resolved;
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  enum class Format { kDefault, kJson, kPretty } format = Format::kDefault;
  std::string executable;
  std::string scenario_path;
  int timeout_seconds = 60;
  std::vector<std::string> pages;
  for (int i = 1; i < argc; ++i) {
    const std::string arg = argv[i];
    auto value = [&]() -> const char* {
      return i + 1 < argc ? argv[++i] : nullptr;
    };
    if (arg == "--help" || arg == "-h") {
      std::cout << kUsage;
      return kCompleted;
    } else if (arg == "--json" || arg == "--pretty") {
      const Format chosen = arg == "--json" ? Format::kJson : Format::kPretty;
      if (format != Format::kDefault && format != chosen) {
        return UsageError("--json and --pretty exclude each other");
      }
      format = chosen;
    } else if (arg == "--exe" || arg == "--scenario" || arg == "--timeout") {
      const char* given = value();
      if (!given) return UsageError(arg + " needs a value");
      if (arg == "--exe") {
        executable = given;
      } else if (arg == "--scenario") {
        if (!scenario_path.empty()) {
          return UsageError("--scenario given twice");
        }
        scenario_path = given;
      } else {
        char* end = nullptr;
        const long seconds = std::strtol(given, &end, 10);
        if (*given == '\0' || *end != '\0' || seconds < 1 || seconds > 86400) {
          return UsageError(
              "--timeout needs a number of seconds from 1 to "
              "86400, not \"" +
              std::string(given) + "\"");
        }
        timeout_seconds = static_cast<int>(seconds);
      }
    } else if (arg.size() > 1 && arg[0] == '-') {
      return UsageError("unknown option " + arg);
    } else {
      pages.push_back(arg);
    }
  }
  if (!scenario_path.empty() && !pages.empty()) {
    return UsageError("give pages or --scenario, not both");
  }
  if (scenario_path.empty() && pages.empty()) {
    return UsageError("no page to run");
  }

  Scenario scenario;
  std::string error;
  if (!scenario_path.empty()) {
    std::ifstream in(scenario_path, std::ios::binary);
    if (!in) return UsageError("cannot read the scenario " + scenario_path);
    std::ostringstream text;
    text << in.rdbuf();
    if (!cef_standin::browser::ParseScenario(
            text.str(), Directory(scenario_path), &scenario, &error)) {
      std::cerr << "pellucid-host: " << scenario_path << ": " << error << "\n";
      return kBadUsage;
    }
  } else {
    for (std::string& page : pages) page = Absolute(page);
    if (!cef_standin::browser::PagesScenario(pages, &scenario, &error)) {
      return UsageError(error);
    }
  }

  LaunchOptions launch;
  launch.executable = executable.empty() ? DefaultExecutable() : executable;
  launch.timeout_ms = timeout_seconds * 1000;
  if (access(launch.executable.c_str(), X_OK) != 0) {
    return UsageError(
        "no executable at " + launch.executable +
        (executable.empty() ? " (build it, or give --exe PATH)" : ""));
  }

  const ScenarioOutcome outcome =
      cef_standin::browser::RunScenario(scenario, launch);

  if (format == Format::kDefault) {
    format = isatty(STDOUT_FILENO) ? Format::kPretty : Format::kJson;
  }
  if (format == Format::kJson) {
    for (const auto& event : outcome.events) {
      std::cout << EventJson(event, scenario.frame_names) << "\n";
    }
    std::cout << ExitJson(outcome.exit_status.code) << "\n";
  } else {
    std::cout << PrettyTable(outcome.events, scenario.frame_names,
                             outcome.exit_status.code);
  }
  std::cout.flush();

  for (const std::string& warning : outcome.warnings) {
    std::cerr << "pellucid-host: warning: " << warning << "\n";
  }
  int status = kCompleted;
  if (!outcome.failure.empty()) {
    std::cerr << "pellucid-host: " << outcome.failure << "\n";
    status = kRunFailed;
  }
  if (!outcome.exit_status.exited && outcome.exit_status.signal != 0) {
    std::cerr << "pellucid-host: the sub-process was killed by signal "
              << outcome.exit_status.signal << "\n";
    status = kRunFailed;
  }
  if (outcome.script_threw) status = kRunFailed;
  return status;
}
