// Pellucid.exe: the program CEF starts for every sub-process of the host.

#include <windows.h>

#include "app/process_entry.h"

int WINAPI wWinMain(HINSTANCE instance, HINSTANCE /*previous_instance*/,
                    LPWSTR command_line, int show_command) {
  return pellucid::RunProcessEntry(instance, command_line, show_command);
}
