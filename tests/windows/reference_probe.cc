// An application of plain C structures whose render process handler gets
// references wrong on purpose, run through the stand-in libcef.dll's
// cef_execute_process, whose report must name the structure:
//   reference_probe.exe PATH\libcef.dll keep|release-twice --type=renderer
//       --standin-report=FILE --standin-renderer=SCRIPT
// keep: the handler keeps the script context it is given; release-twice:
// it releases the browser of on_browser_created twice. Exits with what
// cef_execute_process returned, 2 when the DLL can't be used.

#include <windows.h>

#include <cstdio>
#include <cstring>

#include "include/capi/cef_app_capi.h"
#include "include/capi/cef_render_process_handler_capi.h"

namespace {

bool g_keep_context = false;

// The probe's own structures live for the whole process: counting is not
// what it tests.
void CEF_CALLBACK Ignore(cef_base_ref_counted_t*) {}
int CEF_CALLBACK NotLast(cef_base_ref_counted_t*) { return 0; }
int CEF_CALLBACK Yes(cef_base_ref_counted_t*) { return 1; }

template <typename Api>
void Release(Api* api) {
  if (api) api->base.release(&api->base);
}

void CEF_CALLBACK OnBrowserCreated(cef_render_process_handler_t*,
                                   cef_browser_t* browser,
                                   cef_dictionary_value_t* extra_info) {
  Release(extra_info);
  Release(browser);
  if (!g_keep_context) Release(browser);  // once too often
}

void CEF_CALLBACK OnBrowserDestroyed(cef_render_process_handler_t*,
                                     cef_browser_t* browser) {
  Release(browser);
}

void CEF_CALLBACK OnContext(cef_render_process_handler_t*,
                            cef_browser_t* browser, cef_frame_t* frame,
                            cef_v8context_t* context) {
  Release(browser);
  Release(frame);
  if (!g_keep_context) Release(context);
}

void CEF_CALLBACK OnContextReleased(cef_render_process_handler_t*,
                                    cef_browser_t* browser, cef_frame_t* frame,
                                    cef_v8context_t* context) {
  Release(browser);
  Release(frame);
  Release(context);
}

cef_render_process_handler_t g_handler;
cef_app_t g_app;

template <typename Api>
void InitBase(Api* api) {
  std::memset(api, 0, sizeof(*api));
  api->base.size = sizeof(*api);
  api->base.add_ref = Ignore;
  api->base.release = NotLast;
  api->base.has_one_ref = Yes;
  api->base.has_at_least_one_ref = Yes;
}

cef_render_process_handler_t* CEF_CALLBACK GetHandler(cef_app_t*) {
  return &g_handler;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3 || (std::strcmp(argv[2], "keep") != 0 &&
                   std::strcmp(argv[2], "release-twice") != 0)) {
    std::fprintf(stderr, "usage: reference_probe DLL keep|release-twice "
                         "SWITCHES...\n");
    return 2;
  }
  g_keep_context = std::strcmp(argv[2], "keep") == 0;
  HMODULE dll = LoadLibraryA(argv[1]);
  using ExecuteProcess = int (*)(const cef_main_args_t*, cef_app_t*, void*);
  auto execute = dll ? reinterpret_cast<ExecuteProcess>(reinterpret_cast<void*>(
                           GetProcAddress(dll, "cef_execute_process")))
                     : nullptr;
  if (!execute) {
    std::fprintf(stderr, "cannot use %s (error %lu)\n", argv[1],
                 GetLastError());
    return 2;
  }
  InitBase(&g_handler);
  g_handler.on_browser_created = OnBrowserCreated;
  g_handler.on_browser_destroyed = OnBrowserDestroyed;
  g_handler.on_context_created = OnContext;
  g_handler.on_context_released = OnContextReleased;
  InitBase(&g_app);
  g_app.get_render_process_handler = GetHandler;
  const cef_main_args_t args = {GetModuleHandleA(nullptr)};
  return execute(&args, &g_app, nullptr);
}
