// Test support for the stand-in's own tests: a BrowserProcessSink that
// records everything that leaves the simulated renderer process
// (testing/recorded_output.h), with each process message's arguments copied
// into typed entries that tests compare directly.
//
//   cef_standin::RecordingSink sink;
//   cef_standin::RendererProcess process(app, &sink);
//   ...
//   EXPECT_EQ(sink.messages()[0].args,
//             (cef_standin::Entries{Entry::String(u"p"), Entry::Int(3)}));
#ifndef STANDIN_TESTING_RECORDING_SINK_H_
#define STANDIN_TESTING_RECORDING_SINK_H_

#include <cstdint>
#include <string>
#include <vector>

#include "include/cef_process_message.h"
#include "runtime/renderer/renderer_process.h"
#include "testing/recorded_output.h"

namespace cef_standin {

class RecordingSink : public BrowserProcessSink, public RecordedOutput {
 public:
  RecordingSink() = default;

  // BrowserProcessSink:
  void OnProcessMessageSent(int browser_id, int64_t frame_id,
                            CefProcessId target,
                            CefRefPtr<CefProcessMessage> message) override;
  void OnConsoleMessage(int browser_id, int64_t frame_id,
                        const std::u16string& text) override;
  void OnUncaughtException(int browser_id, int64_t frame_id,
                           const std::u16string& message) override;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_RECORDING_SINK_H_
