#include "app/process_entry.h"

#include "app/other_process_app.h"
#include "app/renderer_app.h"
#include "include/cef_app.h"
#include "include/cef_command_line.h"

namespace pellucid {

int RunSubProcess(HINSTANCE instance) {
  // Before anything loads a library: no library is to come from the current
  // directory.
  SetDllDirectoryW(L"");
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
