#include "testing/libcef_renderer.h"

// The wrapper's own translation of a client's CefApp into a cef_app_t, as
// CefExecuteProcess makes it.
#include "libcef_dll/cpptoc/app_cpptoc.h"

namespace cef_standin {

LibcefRenderer::LibcefRenderer(CefRefPtr<CefApp> app)
    : renderer_(cef_standin_test_renderer_create(CefAppCppToC::Wrap(app))) {}

LibcefRenderer::~LibcefRenderer() {
  cef_standin_test_renderer_destroy(renderer_);
}

bool LibcefRenderer::OpenPage(int browser_id, int64_t frame_id,
                              const std::string& url) {
  const CefString page_url(url);
  return cef_standin_test_renderer_open_page(renderer_, browser_id, frame_id,
                                             page_url.GetStruct());
}

bool LibcefRenderer::Run(int64_t frame_id, const std::u16string& code,
                         const std::string& url, std::u16string* exception) {
  const CefString script(code);
  const CefString script_url(url);
  CefString thrown;
  const bool ok = cef_standin_test_renderer_run(
      renderer_, frame_id, script.GetStruct(), script_url.GetStruct(),
      thrown.GetWritableStruct());
  if (!ok && exception) *exception = thrown.ToString16();
  return ok;
}

int64_t LibcefRenderer::messages_sent() const {
  return cef_standin_test_renderer_messages_sent(renderer_);
}

bool LibcefRenderer::DefineEngineNatives(int64_t frame_id) {
  return cef_standin_test_renderer_define_engine_natives(renderer_, frame_id);
}

}  // namespace cef_standin
