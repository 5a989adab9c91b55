#include "testing/libcef_renderer.h"

// The wrapper's own translations: a client's CefApp into a cef_app_t, as
// CefExecuteProcess makes it, and libcef's messages into CefProcessMessage.
#include "libcef_dll/cpptoc/app_cpptoc.h"
#include "libcef_dll/ctocpp/process_message_ctocpp.h"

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

bool LibcefRenderer::Reload(int64_t frame_id) {
  return cef_standin_test_renderer_reload(renderer_, frame_id);
}

bool LibcefRenderer::Run(int64_t frame_id, const std::u16string& code,
                         const std::string& url, std::u16string* exception,
                         std::u16string* value) {
  const CefString script(code);
  const CefString script_url(url);
  CefString result;
  CefString thrown;
  const bool ok = cef_standin_test_renderer_run(
      renderer_, frame_id, script.GetStruct(), script_url.GetStruct(),
      result.GetWritableStruct(), thrown.GetWritableStruct());
  if (ok && value) *value = result.ToString16();
  if (!ok && exception) *exception = thrown.ToString16();
  return ok;
}

int64_t LibcefRenderer::messages_sent() const {
  return cef_standin_test_renderer_messages_sent(renderer_);
}

LibcefRenderer::SentMessage LibcefRenderer::last_message() const {
  SentMessage sent;
  cef_process_id_t target = PID_BROWSER;
  int64 frame_id = 0;
  sent.message =
      CefProcessMessageCToCpp::Wrap(cef_standin_test_renderer_last_message(
          renderer_, &sent.browser_id, &frame_id, &target));
  sent.frame_id = frame_id;
  sent.target = target;
  return sent;
}

bool LibcefRenderer::DefineEngineNatives(int64_t frame_id) {
  return cef_standin_test_renderer_define_engine_natives(renderer_, frame_id);
}

}  // namespace cef_standin
