// The client's end of libcef.so's sink (cef_standin_test_sink_t): what
// leaves a renderer of libcef.so, recorded into a RecordedOutput. The
// messages arrive as libcef's objects, through the wrapper's translation.
#ifndef STANDIN_TESTING_INTERNAL_OUTPUT_SINK_H_
#define STANDIN_TESTING_INTERNAL_OUTPUT_SINK_H_

#include "test_api/cef_standin_test.h"
#include "testing/recorded_output.h"

namespace cef_standin {
namespace testing_internal {

class OutputSink {
 public:
  // `output` must outlive this object.
  explicit OutputSink(RecordedOutput* output);
  OutputSink(const OutputSink&) = delete;
  OutputSink& operator=(const OutputSink&) = delete;

  // For libcef.so; valid as long as this object.
  cef_standin_test_sink_t* get() { return &sink_.c; }

  // The structure libcef.so calls, and what it records into.
  struct Sink {
    cef_standin_test_sink_t c;  // first: libcef.so passes its address back
    RecordedOutput* output;
  };

 private:
  Sink sink_;
};

}  // namespace testing_internal
}  // namespace cef_standin

#endif  // STANDIN_TESTING_INTERNAL_OUTPUT_SINK_H_
