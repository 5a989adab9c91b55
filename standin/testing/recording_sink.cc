/*
 * Passes three renderer callbacks straight on to the recording base, one call each with the
 * arguments unchanged. Nothing is filtered or kept here, so a test reads back each kind of output
 * in call order.
 */
#include "testing/recording_sink.h"

namespace cef_standin {

void RecordingSink::OnProcessMessageSent(int browser_id, int64_t frame_id,
                                         CefProcessId target,
                                         CefRefPtr<CefProcessMessage> message) {
  AddMessage(browser_id, frame_id, target, message);
}

void RecordingSink::OnConsoleMessage(int browser_id, int64_t frame_id,
                                     const std::u16string& text) {
  AddConsoleLine(browser_id, frame_id, text);
}

void RecordingSink::OnUncaughtException(int browser_id, int64_t frame_id,
                                        const std::u16string& message) {
  AddException(browser_id, frame_id, message);
}

}  // namespace cef_standin
