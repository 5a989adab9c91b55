/*
 * Three C callbacks that turn what a renderer in libcef.so emits into records of a RecordedOutput.
 * The constructor installs them in the sink structure next to the output pointer. On a call,
 * libcef.so passes back the structure's address, from which a callback finds the output and
 * appends to it.
 */
#include "testing/internal/output_sink.h"

#include "include/cef_process_message.h"
#include "libcef_dll/ctocpp/process_message_ctocpp.h"

namespace cef_standin {
namespace testing_internal {
namespace {

RecordedOutput* OutputOf(cef_standin_test_sink_t* self) {
  // `c` is the first member of the structure that holds the output.
  return reinterpret_cast<OutputSink::Sink*>(self)->output;
}

void CEF_CALLBACK OnProcessMessageSent(cef_standin_test_sink_t* self,
                                       int browser_id, int64 frame_id,
                                       cef_process_id_t target,
                                       cef_process_message_t* message) {
  // The reference passed is ours: the wrapper takes it over.
  OutputOf(self)->AddMessage(browser_id, frame_id, target,
                             CefProcessMessageCToCpp::Wrap(message));
}

void CEF_CALLBACK OnConsoleMessage(cef_standin_test_sink_t* self,
                                   int browser_id, int64 frame_id,
                                   const cef_string_t* text) {
  // ToString16 makes a copy, so the record stays valid after libcef.so's string is gone.
  OutputOf(self)->AddConsoleLine(browser_id, frame_id,
                                 CefString(text).ToString16());
}

void CEF_CALLBACK OnUncaughtException(cef_standin_test_sink_t* self,
                                      int browser_id, int64 frame_id,
                                      const cef_string_t* message) {
  OutputOf(self)->AddException(browser_id, frame_id,
                               CefString(message).ToString16());
}

}  // namespace

// The callbacks reach the output through sink_, not through this object's type, so the pointer has
// to be in place before get() is handed to libcef.so.
OutputSink::OutputSink(RecordedOutput* output) {
  sink_.c.on_process_message_sent = OnProcessMessageSent;
  sink_.c.on_console_message = OnConsoleMessage;
  sink_.c.on_uncaught_exception = OnUncaughtException;
  sink_.output = output;
}

}  // namespace testing_internal
}  // namespace cef_standin
