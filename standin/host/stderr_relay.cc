#include "host/stderr_relay.h"

#include "host/text.h"

namespace cef_standin {
namespace host {
namespace {

// How the renderer starts the lines that it also sends as reports
// (runtime/script/script_engine.cc and runtime/renderer/renderer_process.cc).
constexpr const char* kReportPrefixes[] = {
    "console: ",
    "uncaught exception: ",
    "cef stand-in: uncaught exception in frame ",
};

}  // namespace

bool RepeatsAReport(const std::string& line) {
  for (const char* prefix : kReportPrefixes) {
    if (line.rfind(prefix, 0) == 0) return true;
  }
  return false;
}

std::string RelayedLine(const std::string& process_type, bool verbose,
                        const std::string& line) {
  if (!verbose && RepeatsAReport(line)) return std::string();
  return process_type + ": " + TerminalSafeBytes(line) + "\n";
}

}  // namespace host
}  // namespace cef_standin
