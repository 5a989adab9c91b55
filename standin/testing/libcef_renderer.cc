/*
 * Drives one renderer in libcef.so through the C functions of its test interface. The constructor
 * starts the renderer and, for kRecord, attaches a sink that fills output_; the other methods
 * convert their arguments to C structures, make the call and convert the answer back. Strings are
 * lent to a call, while message objects cross with a reference that the receiver takes over. The
 * usual order is a browser, its frames, a document, then script or messages.
 */
#include "testing/libcef_renderer.h"

// The wrapper's own translations: a client's CefApp into a cef_app_t, as
// CefExecuteProcess makes it, and libcef's messages to and from
// CefProcessMessage.
#include "libcef_dll/cpptoc/app_cpptoc.h"
#include "libcef_dll/ctocpp/command_line_ctocpp.h"
#include "libcef_dll/ctocpp/process_message_ctocpp.h"
#include "testing/internal/output_sink.h"

namespace cef_standin {
namespace {

// A frame identifier of the interface: 0 for none.
int64 FrameOrNone(std::optional<int64_t> frame_id) {
  // An explicit 0 reads the same as no frame; a frame 10 passes as 10.
  return frame_id ? *frame_id : 0;
}

}  // namespace

LibcefRenderer::LibcefRenderer(CefRefPtr<CefApp> app, Output output)
    : LibcefRenderer(app, nullptr, output) {}

// Members are initialized in the order they are declared: output_, then the sink that points at
// it, then the renderer. The sink is attached after creation, so output() holds what leaves the
// renderer from then on. A null command line unwraps to a null pointer.
LibcefRenderer::LibcefRenderer(CefRefPtr<CefApp> app,
                               CefRefPtr<CefCommandLine> command_line,
                               Output output)
    : sink_(output == kRecord
                ? std::make_unique<testing_internal::OutputSink>(&output_)
                : nullptr),
      renderer_(cef_standin_test_renderer_create_with_command_line(
          CefAppCppToC::Wrap(app), CefCommandLineCToCpp::Unwrap(command_line))) {
  if (renderer_ && sink_)
    cef_standin_test_renderer_set_sink(renderer_, sink_->get());
}

LibcefRenderer::~LibcefRenderer() {
  // The renderer has to go first, in the body: it may still call the sink, and sink_ and output_
  // are destroyed only after the body ends.
  cef_standin_test_renderer_destroy(renderer_);
}

bool LibcefRenderer::OpenPage(int browser_id, int64_t frame_id,
                              const std::string& url) {
  const CefString page_url(url);
  return cef_standin_test_renderer_open_page(renderer_, browser_id, frame_id,
                                             page_url.GetStruct());
}

bool LibcefRenderer::AddBrowser(int browser_id) {
  return cef_standin_test_renderer_add_browser(renderer_, browser_id);
}

bool LibcefRenderer::AddBrowser(int browser_id, int64_t main_frame_id,
                                const std::string& url) {
  // Parent 0 makes the frame the browser's main frame. When AddFrame fails, the result is false
  // but the browser added before it stays.
  return AddBrowser(browser_id) &&
         AddFrame(browser_id, main_frame_id, 0, "main", url);
}

bool LibcefRenderer::AddFrame(int browser_id, int64_t frame_id,
                              int64_t parent_frame_id, const std::string& name,
                              const std::string& url) {
  // GetStruct lends the structure inside the CefString, so both strings are locals that outlive
  // the call.
  const CefString frame_name(name);
  const CefString frame_url(url);
  return cef_standin_test_renderer_add_frame(
      renderer_, browser_id, frame_id, parent_frame_id, frame_name.GetStruct(),
      frame_url.GetStruct());
}

bool LibcefRenderer::Reload(int64_t frame_id) {
  return cef_standin_test_renderer_reload(renderer_, frame_id);
}

bool LibcefRenderer::ReleaseContext(int64_t frame_id) {
  return cef_standin_test_renderer_release_context(renderer_, frame_id);
}

bool LibcefRenderer::DetachFrame(int64_t frame_id) {
  return cef_standin_test_renderer_detach_frame(renderer_, frame_id);
}

bool LibcefRenderer::DestroyBrowser(int browser_id) {
  return cef_standin_test_renderer_destroy_browser(renderer_, browser_id);
}

bool LibcefRenderer::ChangeFocus(int browser_id,
                                 std::optional<int64_t> frame_id,
                                 std::optional<std::string> element,
                                 std::string* error) {
  const CefString description(element.value_or(std::string()));
  CefString reason;
  // A missing element passes as null and an empty one as a pointer to an empty string, so the two
  // stay distinct: nullopt takes the focus off every node, while "" is still a description to be
  // read.
  const bool changed = cef_standin_test_renderer_change_focus(
      renderer_, browser_id, FrameOrNone(frame_id),
      element ? description.GetStruct() : nullptr, reason.GetWritableStruct());
  // On success `error` keeps what it held before.
  if (!changed && error) *error = reason.ToString();
  return changed;
}

bool LibcefRenderer::DeliverMessage(int browser_id, int64_t frame_id,
                                    CefProcessId source,
                                    CefRefPtr<CefProcessMessage> message) {
  // Unwrap adds the reference that the call takes over.
  return cef_standin_test_renderer_deliver_message(
      renderer_, browser_id, frame_id, source,
      CefProcessMessageCToCpp::Unwrap(message));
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
  // Just the string that fits the outcome is written; the other keeps its old content, so callers
  // must look at the returned bool first.
  if (ok && value) *value = result.ToString16();
  if (!ok && exception) *exception = thrown.ToString16();
  return ok;
}

std::string LibcefRenderer::Run(int64_t frame_id, const std::string& code) {
  std::u16string value;
  std::u16string exception;
  const bool ok = Run(frame_id, CefString(code).ToString16(), "page.js",
                      &exception, &value);
  // Success and failure share one string: "6 * 7" gives "42", and a script that throws gives
  // "threw " with the text. A script whose value itself starts with "threw " can't be told apart
  // here; the other overload can.
  return CefString(ok ? value : u"threw " + exception).ToString();
}

int64_t LibcefRenderer::messages_sent() const {
  return cef_standin_test_renderer_messages_sent(renderer_);
}

LibcefRenderer::LastMessage LibcefRenderer::last_message() const {
  LastMessage sent;
  cef_process_id_t target = PID_BROWSER;
  // The C interface writes an int64, which may be a different type from the field's int64_t, so
  // the value goes through a local instead of a pointer to the field.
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
