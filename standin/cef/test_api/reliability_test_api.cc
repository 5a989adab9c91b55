// The reliability runs' part of libcef.so's test interface
// (cef_standin_test.h): a renderer sub-process run over a socket the caller
// holds the other end of, as CefExecuteProcess runs one for the simulated
// browser process, the script engine's start-up kept from one renderer to
// the next, and what its heap holds.

#include <js/GCAPI.h>
#include <unistd.h>

#include "libcef_dll/ctocpp/app_ctocpp.h"
#include "runtime/channel/sub_process.h"
#include "runtime/script/embedding.h"
#include "runtime/script/script_engine.h"
#include "test_api/cef_standin_test.h"

static_assert(CEF_STANDIN_TEST_EXIT_NO_BROWSER_PROCESS ==
                  cef_standin::kExitNoBrowserProcess,
              "the test interface gives the channel's own exit code");

int cef_standin_test_run_channel_renderer(cef_app_t* app, int fd) {
  // The reference the caller passed is the wrapper's from here on.
  CefRefPtr<CefApp> application = CefAppCToCpp::Wrap(app);
  if (!application) {
    if (fd >= 0) close(fd);
    return -1;
  }
  return cef_standin::RunChannelRenderer(application, fd);
}

void cef_standin_test_keep_script_engine(void) {
  cef_standin::ScriptEngine::KeepJSContextsForTesting();
}

size_t cef_standin_test_script_heap_bytes(void) {
  JSContext* cx = cef_standin::EngineJSContext();
  return cx ? JS_GetGCParameter(cx, JSGC_BYTES) : 0;
}
