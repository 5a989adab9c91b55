// Test support: while one lives, CefV8Context::GetCurrentContext() on this
// thread gives libcef's context without the script engine
// (cef_standin_test_engineless_context_begin): valid, without a global, of
// browser 1 and its main frame 1, whose sends are recorded, and this thread
// is CEF's renderer thread (CefCurrentlyOn(TID_RENDERER); what is posted to
// it runs when the context ends). For code that must run where the engine
// can't or needn't start: below 2 GiB of address space, or beside threads
// that ThreadSanitizer watches.
//
//   cef_standin::ScopedEnginelessContext calling;
//   ASSERT_TRUE(calling.active());
//   handler->Execute(...);  // sends through the current context's frame
//   EXPECT_EQ(calling.output().messages().size(), 1u);
//
// Not while a LibcefRenderer lives. Links libcef.so.
#ifndef STANDIN_TESTING_ENGINELESS_CONTEXT_H_
#define STANDIN_TESTING_ENGINELESS_CONTEXT_H_

#include <memory>

#include "test_api/cef_standin_test.h"
#include "testing/recorded_output.h"

namespace cef_standin {

namespace testing_internal {
class OutputSink;
}  // namespace testing_internal

class ScopedEnginelessContext {
 public:
  ScopedEnginelessContext();
  ~ScopedEnginelessContext();
  ScopedEnginelessContext(const ScopedEnginelessContext&) = delete;
  ScopedEnginelessContext& operator=(const ScopedEnginelessContext&) = delete;

  // False when libcef refused (a renderer or another such context holds
  // the renderer thread).
  bool active() const { return context_ != nullptr; }
  // What was sent through the context's frame.
  RecordedOutput& output() { return output_; }

 private:
  RecordedOutput output_;
  std::unique_ptr<testing_internal::OutputSink> sink_;  // over output_
  cef_standin_test_engineless_context_t* const context_;
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_ENGINELESS_CONTEXT_H_
