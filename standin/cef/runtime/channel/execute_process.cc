// CefExecuteProcess and CefEnableHighDPISupport of the stand-in.

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "common/terminal_text.h"
#include "common/trace.h"
#include "include/cef_app.h"
#include "linux/windows_only_api.h"
#include "runtime/channel/sub_process.h"
#include "runtime/core/command_line_impl.h"
#include "runtime/core/startup.h"

namespace cef_standin {
namespace {

constexpr char kTypeSwitch[] = "type";

// Command-line values can be in `text`: escaped for a terminal.
void PrintError(const std::string& text) {
  std::fprintf(stderr, "cef stand-in: %s\n",
               standin::TerminalSafeBytes(text).c_str());
  std::fflush(stderr);
}

// Parses the whole of `text` as a decimal int.
bool ParseInt(const std::string& text, long min, long max, int* value) {
  if (text.empty()) return false;
  errno = 0;
  char* end = nullptr;
  const long parsed = std::strtol(text.c_str(), &end, 10);
  if (errno != 0 || *end != '\0' || parsed < min || parsed > max) return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool AppendToFile(const CefString& path, const std::string& text) {
  std::FILE* file = std::fopen(path.ToString().c_str(), "ab");
  if (!file) return false;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

int RunReportMode(CefRefPtr<CefApp> app, CefRefPtr<CommandLineImpl> switches) {
  int exit_code = 0;
  if (switches->HasSwitch(kExitCodeSwitch)) {
    const std::string text =
        switches->GetSwitchValue(kExitCodeSwitch).ToString();
    if (!ParseInt(text, INT32_MIN, INT32_MAX, &exit_code)) {
      PrintError("--" + std::string(kExitCodeSwitch) + "=" + text +
                 " is not an integer");
      return kExitNoBrowserProcess;
    }
  }
  const StartupRecord startup = RunStartup(app);
  const CefString path = switches->GetSwitchValue(kReportSwitch);
  const std::string report =
      FormatReport(standin::TracedCalls(), startup, exit_code);
  if (path.empty() || !AppendToFile(path, report)) {
    PrintError("could not write the report to \"" + path.ToString() + "\"");
    return kExitNoBrowserProcess;
  }
  return exit_code;
}

int RunChannelMode(CefRefPtr<CefApp> app, CefRefPtr<CommandLineImpl> switches) {
  const std::string text = switches->GetSwitchValue(kChannelSwitch).ToString();
  int fd = -1;
  if (!ParseInt(text, 0, INT32_MAX, &fd)) {
    PrintError("--" + std::string(kChannelSwitch) + "=" + text +
               " is not a file descriptor");
    return kExitNoBrowserProcess;
  }
  int ring_fd = -1;
  if (switches->HasSwitch(kReportRingSwitch)) {
    const std::string ring =
        switches->GetSwitchValue(kReportRingSwitch).ToString();
    if (!ParseInt(ring, 0, INT32_MAX, &ring_fd)) {
      PrintError("--" + std::string(kReportRingSwitch) + "=" + ring +
                 " is not a file descriptor");
      return kExitNoBrowserProcess;
    }
  }
  return RunChannelSubProcess(app, fd, ring_fd);
}

}  // namespace

}  // namespace cef_standin

void CefEnableHighDPISupport() {
  standin::TraceCall("CefEnableHighDPISupport");
}

int CefExecuteProcess(const CefMainArgs& args, CefRefPtr<CefApp> application,
                      void* windows_sandbox_info) {
  standin::TraceCall("CefExecuteProcess");
  using cef_standin::CommandLineImpl;

  // The stand-in reads the process's command line itself, as libcef does,
  // with a command line of its own that the trace doesn't show.
  CefRefPtr<CommandLineImpl> switches = new CommandLineImpl(/*traced=*/false);
  const wchar_t* text = GetCommandLineW();
  if (text) switches->InitFromString(CefString(text));

  // The browser process itself: nothing to run.
  if (!switches->HasSwitch(cef_standin::kTypeSwitch)) return -1;

  if (switches->HasSwitch(cef_standin::kReportSwitch))
    return cef_standin::RunReportMode(application, switches);
  if (switches->HasSwitch(cef_standin::kChannelSwitch))
    return cef_standin::RunChannelMode(application, switches);
  cef_standin::PrintError(
      "no browser process to talk to (start this program from pellucid-host, "
      "or pass --standin-report=FILE)");
  return cef_standin::kExitNoBrowserProcess;
}
