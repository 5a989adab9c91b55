#include "app/process_entry.h"

#include <cstring>

#include "app/other_process_app.h"
#include "app/renderer_app.h"
#include "include/cef_api_hash.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"

namespace pellucid {
namespace {

// What CefRunWinMainWithPreferredStackSize runs on the larger stack. Not
// wWinMain itself, which would take the directory out of the search order
// and check the hash a second time.
int APIENTRY RunOnPreferredStack(HINSTANCE instance,
                                 HINSTANCE /*previous_instance*/,
                                 LPWSTR /*command_line*/,
                                 int /*show_command*/) {
  return RunSubProcess(instance);
}

}  // namespace

int RunProcessEntry(HINSTANCE instance, LPWSTR command_line, int show_command) {
  // Before anything loads a library: no library is to come from the current
  // directory.
  SetDllDirectoryW(L"");

  // The wrapper checks the hash too, but then returns 0 from the stack
  // switch and from every other call, and the process would end as if it
  // had succeeded.
  const char* api_hash = cef_api_hash(0);
  if (!api_hash || std::strcmp(api_hash, CEF_API_HASH_PLATFORM) != 0)
    return kExitIncompatibleCef;

  const int result = CefRunWinMainWithPreferredStackSize(
      RunOnPreferredStack, instance, command_line, show_command);
  if (result >= 0) return result;
  // Already on the larger stack.
  return RunSubProcess(instance);
}

int RunSubProcess(HINSTANCE instance) {
  CefEnableHighDPISupport();

  CefMainArgs main_args(instance);
  CefRefPtr<CefCommandLine> command_line = CefCommandLine::CreateCommandLine();
  if (!command_line) return kExitIncompatibleCef;

  {
    // The whole command line, program path first.
    const wchar_t* text = GetCommandLineW();
    CefString process_command_line;
    if (text && text[0]) process_command_line = CefString(text);
    command_line->InitFromString(process_command_line);
  }

  int exit_code = 0;
  CefRefPtr<CefApp> app;
  if (command_line->HasSwitch(kProcessTypeSwitch)) {
    if (command_line->GetSwitchValue(kProcessTypeSwitch) ==
        CefString(kRendererProcessType)) {
      app = new RendererApp();
    } else {
      app = new OtherProcessApp();
    }
    exit_code = CefExecuteProcess(main_args, app, nullptr);
    if (exit_code < 0) exit_code = 0;
  }

  command_line = nullptr;
  app = nullptr;
  return exit_code;
}

}  // namespace pellucid
