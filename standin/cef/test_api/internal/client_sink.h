// The client's sink (cef_standin_test_sink_t) seen from libcef's side: what
// the test interface passes on to it, translated to CEF's C API. Holds no
// reference to the sink, which the client keeps alive. Renderer thread.
#ifndef CEF_STANDIN_TEST_API_INTERNAL_CLIENT_SINK_H_
#define CEF_STANDIN_TEST_API_INTERNAL_CLIENT_SINK_H_

#include <cstdint>
#include <string>

#include "include/cef_process_message.h"
#include "libcef_dll/cpptoc/process_message_cpptoc.h"
#include "test_api/cef_standin_test.h"

namespace cef_standin {
namespace test_api {

class ClientSink {
 public:
  // Null: nothing is passed on.
  void set(cef_standin_test_sink_t* sink) { sink_ = sink; }

  void OnProcessMessageSent(int browser_id, int64_t frame_id,
                            CefProcessId target,
                            CefRefPtr<CefProcessMessage> message) const {
    if (!sink_ || !sink_->on_process_message_sent) return;
    // A new reference, which the client's wrapper takes over.
    sink_->on_process_message_sent(sink_, browser_id, frame_id, target,
                                   CefProcessMessageCppToC::Wrap(message));
  }
  void OnConsoleMessage(int browser_id, int64_t frame_id,
                        const std::u16string& text) const {
    if (!sink_ || !sink_->on_console_message) return;
    const CefString line(text);
    sink_->on_console_message(sink_, browser_id, frame_id, line.GetStruct());
  }
  void OnUncaughtException(int browser_id, int64_t frame_id,
                           const std::u16string& message) const {
    if (!sink_ || !sink_->on_uncaught_exception) return;
    const CefString text(message);
    sink_->on_uncaught_exception(sink_, browser_id, frame_id, text.GetStruct());
  }

 private:
  cef_standin_test_sink_t* sink_ = nullptr;
};

}  // namespace test_api
}  // namespace cef_standin

#endif  // CEF_STANDIN_TEST_API_INTERNAL_CLIENT_SINK_H_
