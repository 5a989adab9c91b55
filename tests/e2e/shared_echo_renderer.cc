// A sub-process executable for the shared-memory tests: CEF's process
// runner with SharedEchoApp, started by the simulated browser process with
// "--type=renderer" and the channel, as the real executable is.
#include "include/cef_app.h"
#include "testing/shared_echo_app.h"

int main(int argc, char** argv) {
  const CefMainArgs args(argc, argv);
  return CefExecuteProcess(args, new cef_standin::SharedEchoApp(), nullptr);
}
