// The start-up of a sub-process in the stand-in libcef.dll: the API hash,
// the main thread's larger stack, high-DPI support and cef_execute_process.
//
// cef_execute_process runs the start-up that CEF runs in every
// sub-process, against the application object, and in a renderer the
// renderer of a script (renderer.h), and reports what it saw. Switches that
// only the stand-in reads choose what it does:
//   --standin-report=FILE   appends the report (below) to FILE and returns
//                           --standin-exit-code=N (default 0);
//   --standin-renderer=SCRIPT  with --type=renderer, also plays SCRIPT;
//   no report               there is no browser process to talk to: an
//                           error on stderr and kExitNoBrowserProcess.
// In the environment, PELLUCID_STANDIN_API_HASH=TEXT makes cef_api_hash(0)
// answer TEXT, as a libcef of another build would, and
// PELLUCID_STANDIN_ON_FIBER=1 plays an entry that already runs on the
// larger stack.

#include <windows.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "command_line.h"
#include "objects.h"
#include "renderer.h"
#include "include/capi/cef_app_capi.h"
#include "include/cef_api_hash.h"
#include "include/cef_version.h"
#include "include/internal/cef_app_win.h"
#include "strings.h"
#include "trace.h"

namespace cef_dll {
namespace {

constexpr char kApiHashVariable[] = "PELLUCID_STANDIN_API_HASH";
constexpr wchar_t kTypeSwitch[] = L"type";
constexpr wchar_t kRendererProcessType[] = L"renderer";
constexpr wchar_t kReportSwitch[] = L"standin-report";
constexpr wchar_t kExitCodeSwitch[] = L"standin-exit-code";
constexpr wchar_t kRendererSwitch[] = L"standin-renderer";
// Set to "1": the entry already runs on the larger stack, and
// cef_run_winmain_with_preferred_stack_size answers -1 at once, as CEF's
// does when called on its fiber.
constexpr char kOnFiberVariable[] = "PELLUCID_STANDIN_ON_FIBER";

// What cef_execute_process returns when it can't run the sub-process.
constexpr int kExitNoBrowserProcess = 70;

// The stack that cef_run_winmain_with_preferred_stack_size gives the main
// thread, as CEF's does.
constexpr SIZE_T kPreferredStackSize = 4 << 20;

// One AddCustomScheme call.
struct Registration {
  std::wstring name;
  int options = 0;
};

// What a cef_scheme_registrar_t* points at: the C API structure first. The
// registrar is libcef's: base.del is null, so the wrapper never deletes it.
struct Registrar {
  cef_scheme_registrar_t api;
  std::vector<Registration>* registrations;
};

// Accepts a name once; refuses an empty name and one registered before, as
// CEF does.
int CEF_CALLBACK AddCustomScheme(cef_scheme_registrar_t* self,
                                 const cef_string_t* scheme_name, int options) {
  std::vector<Registration>& registrations =
      *reinterpret_cast<Registrar*>(self)->registrations;
  const std::wstring name = ToWide(scheme_name);
  if (name.empty()) return 0;
  for (const Registration& earlier : registrations) {
    if (earlier.name == name) return 0;
  }
  registrations.push_back({name, options});
  return 1;
}

// What the start-up saw of the application object.
struct Startup {
  std::vector<Registration> schemes;
  bool renderer = false;
  bool render_process_handler = false;
  bool webkit_initialized = false;
  bool renderer_played = false;
};

// CEF's start-up in a sub-process, as far as the application object sees
// it: on_register_custom_schemes with a registrar in every process, then,
// in a renderer only, get_render_process_handler and on_web_kit_initialized
// on the handler (CEF's headers: the handler is the render process's), and
// the renderer of `renderer_script` when one is given. Releases `app`, the
// reference that cef_execute_process was handed.
Startup RunStartup(cef_app_t* app, bool renderer,
                   const std::wstring& renderer_script) {
  Startup startup;
  startup.renderer = renderer;
  if (!app) return startup;
  // The reference cef_execute_process was handed, and libcef's own for the
  // life of the process.
  HoldApp(app, "cef_app_t");
  KeepApp(app, "cef_app_t");
  Registrar registrar = {};
  registrar.api.base.size = sizeof(cef_scheme_registrar_t);
  registrar.api.base.del = nullptr;
  registrar.api.add_custom_scheme = AddCustomScheme;
  registrar.registrations = &startup.schemes;
  if (app->on_register_custom_schemes)
    app->on_register_custom_schemes(app, &registrar.api);

  // libcef keeps the handler it is given.
  cef_render_process_handler_t* handler =
      renderer && app->get_render_process_handler
          ? HoldApp(app->get_render_process_handler(app),
                    "cef_render_process_handler_t")
          : nullptr;
  startup.render_process_handler = handler != nullptr;
  if (handler) {
    if (handler->on_web_kit_initialized) {
      handler->on_web_kit_initialized(handler);
      startup.webkit_initialized = true;
    }
    if (!renderer_script.empty())
      startup.renderer_played = PlayRenderer(handler, renderer_script);
  }
  LetGoApp(handler);
  LetGoApp(app);
  LetGoApp(app);
  return startup;
}

// The size of the address range reserved for the stack this runs on: the
// thread's own, or a fiber's.
size_t CurrentStackReserve() {
  MEMORY_BASIC_INFORMATION info = {};
  if (!VirtualQuery(&info, &info, sizeof(info))) return 0;
  void* const base = info.AllocationBase;
  size_t reserve = 0;
  const char* region = static_cast<const char*>(base);
  while (VirtualQuery(region, &info, sizeof(info)) &&
         info.AllocationBase == base) {
    reserve += info.RegionSize;
    region += info.RegionSize;
  }
  return reserve;
}

// Parses the whole of `text` as a decimal int.
bool ParseInt(const std::wstring& text, int* value) {
  if (text.empty()) return false;
  errno = 0;
  wchar_t* end = nullptr;
  const long long parsed = std::wcstoll(text.c_str(), &end, 10);
  if (errno != 0 || *end != L'\0' || parsed < INT32_MIN || parsed > INT32_MAX)
    return false;
  *value = static_cast<int>(parsed);
  return true;
}

bool AppendToFile(const std::wstring& path, const std::string& text) {
  std::FILE* file = _wfopen(path.c_str(), L"ab");
  if (!file) return false;
  const bool written =
      std::fwrite(text.data(), 1, text.size(), file) == text.size();
  return std::fclose(file) == 0 && written;
}

// The report: the call trace (with the renderer's record, renderer.h), then
// what the start-up saw, the stack the main thread runs on, the balance of
// references and the exit code, one `key value` line each:
//   call <name> [JSON-quoted arguments]   (one per traced call)
//   scheme <name> <options>               (one per accepted registration)
//   render_process_handler yes|no|not_asked   (asked in a renderer only)
//   webkit_initialized yes|no
//   renderer played|failed|none           (--standin-renderer=SCRIPT)
//   main_thread_stack <bytes reserved>
//   references balanced | reference_imbalance <what> (one per imbalance)
//   process_id <N>
//   exit_code <N>
int RunReportMode(cef_app_t* app, cef_command_line_t* switches) {
  int exit_code = 0;
  if (HasSwitch(switches, kExitCodeSwitch)) {
    const std::wstring text = GetSwitchValue(switches, kExitCodeSwitch);
    if (!ParseInt(text, &exit_code)) {
      PrintError("--standin-exit-code=" + ToUtf8(text) + " is not an integer");
      LetGoApp(HoldApp(app, "cef_app_t"));
      return kExitNoBrowserProcess;
    }
  }
  const std::wstring script = GetSwitchValue(switches, kRendererSwitch);
  const Startup startup = RunStartup(
      app, GetSwitchValue(switches, kTypeSwitch) == kRendererProcessType,
      script);
  std::string report;
  for (const std::string& call : TracedCalls()) report += call + "\n";
  for (const Registration& scheme : startup.schemes) {
    report += "scheme " + ToUtf8(scheme.name) + " " +
              std::to_string(scheme.options) + "\n";
  }
  report += std::string("render_process_handler ") +
            (!startup.renderer                ? "not_asked"
             : startup.render_process_handler ? "yes"
                                              : "no") +
            "\n";
  report += std::string("webkit_initialized ") +
            (startup.webkit_initialized ? "yes" : "no") + "\n";
  report += std::string("renderer ") +
            (script.empty()             ? "none"
             : startup.renderer_played ? "played"
                                       : "failed") +
            "\n";
  report += "main_thread_stack " + std::to_string(CurrentStackReserve()) + "\n";
  const std::vector<std::string> imbalances = ReferenceImbalances();
  if (imbalances.empty()) report += "references balanced\n";
  for (const std::string& imbalance : imbalances)
    report += "reference_imbalance " + imbalance + "\n";
  report += "process_id " + std::to_string(GetCurrentProcessId()) + "\n";
  report += "exit_code " + std::to_string(exit_code) + "\n";
  const std::wstring path = GetSwitchValue(switches, kReportSwitch);
  if (path.empty() || !AppendToFile(path, report)) {
    PrintError("could not write the report to \"" + ToUtf8(path) + "\"");
    return kExitNoBrowserProcess;
  }
  return exit_code;
}

int ExecuteProcess(cef_app_t* app) {
  // libcef reads the process's command line itself, with a command line of
  // its own that the trace doesn't show.
  cef_command_line_t* switches = NewCommandLine(false);
  const wchar_t* text = GetCommandLineW();
  InitFromString(switches, text ? text : L"");
  int exit_code = -1;  // the browser process itself: nothing to run
  if (HasSwitch(switches, kTypeSwitch) && HasSwitch(switches, kReportSwitch)) {
    exit_code = RunReportMode(app, switches);  // which releases `app`
  } else {
    if (HasSwitch(switches, kTypeSwitch)) {
      PrintError(
          "no browser process to talk to (this stand-in plays a renderer "
          "only from a script: pass --standin-report=FILE)");
      exit_code = kExitNoBrowserProcess;
    }
    if (app) app->base.release(&app->base);
  }
  switches->base.release(&switches->base);
  return exit_code;
}

// The main function's call on the larger stack, and the fiber to return to.
struct FiberCall {
  wWinMainPtr main;
  HINSTANCE instance;
  LPWSTR command_line;
  int show_command;
  LPVOID caller;
  int result;
};

// The fiber that runs the main function, while it runs.
LPVOID g_main_fiber = nullptr;

void CALLBACK RunMainOnFiber(LPVOID parameter) {
  FiberCall& call = *static_cast<FiberCall*>(parameter);
  call.result =
      call.main(call.instance, nullptr, call.command_line, call.show_command);
  // A fiber's function must not return: that would end the thread.
  SwitchToFiber(call.caller);
}

}  // namespace
}  // namespace cef_dll

CEF_EXPORT const char* cef_api_hash(int entry) {
  cef_dll::TraceCall("cef_api_hash", std::to_string(entry));
  switch (entry) {
    case 0: {
      const char* other = std::getenv(cef_dll::kApiHashVariable);
      return other && other[0] ? other : CEF_API_HASH_PLATFORM;
    }
    case 1:
      return CEF_API_HASH_UNIVERSAL;
    case 2:
      return CEF_COMMIT_HASH;
  }
  cef_dll::PrintError("cef_api_hash: no hash number " + std::to_string(entry));
  return nullptr;
}

CEF_EXPORT int cef_run_winmain_with_preferred_stack_size(wWinMainPtr wWinMain,
                                                         HINSTANCE hInstance,
                                                         LPWSTR lpCmdLine,
                                                         int nCmdShow) {
  cef_dll::TraceCall("cef_run_winmain_with_preferred_stack_size");
  if (!wWinMain || !hInstance) {
    cef_dll::PrintError(
        "cef_run_winmain_with_preferred_stack_size needs the entry point and "
        "the instance handle");
    std::abort();
  }
  using cef_dll::g_main_fiber;
  if (IsThreadAFiber() && g_main_fiber && GetCurrentFiber() == g_main_fiber)
    return -1;  // on the larger stack already: go on with the entry
  const char* on_fiber = std::getenv(cef_dll::kOnFiberVariable);
  if (on_fiber && std::strcmp(on_fiber, "1") == 0) return -1;

  const bool was_fiber = IsThreadAFiber();
  cef_dll::FiberCall call = {wWinMain, hInstance, lpCmdLine,
                             nCmdShow, nullptr,   0};
  call.caller = was_fiber ? GetCurrentFiber() : ConvertThreadToFiber(nullptr);
  LPVOID fiber = call.caller ? CreateFiberEx(0, cef_dll::kPreferredStackSize,
                                             FIBER_FLAG_FLOAT_SWITCH,
                                             cef_dll::RunMainOnFiber, &call)
                             : nullptr;
  if (!fiber) {
    cef_dll::PrintError(
        "cef_run_winmain_with_preferred_stack_size: no fiber (error " +
        std::to_string(GetLastError()) + "); the entry goes on on this stack");
    if (call.caller && !was_fiber) ConvertFiberToThread();
    return -1;
  }
  g_main_fiber = fiber;
  SwitchToFiber(fiber);
  g_main_fiber = nullptr;
  DeleteFiber(fiber);
  if (!was_fiber) ConvertFiberToThread();
  return call.result;
}

CEF_EXPORT void cef_enable_highdpi_support(void) {
  cef_dll::TraceCall("cef_enable_highdpi_support");
  SetProcessDPIAware();
}

CEF_EXPORT int cef_execute_process(const cef_main_args_t* args,
                                   cef_app_t* application,
                                   void* windows_sandbox_info) {
  cef_dll::TraceCall("cef_execute_process");
  // The caller handed over a reference to the application object, which
  // ExecuteProcess releases.
  return cef_dll::ExecuteProcess(application);
}
