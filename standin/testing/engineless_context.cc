/*
 * Ties an engineless context's lifetime to a C++ scope, recording its output.
 */
#include "testing/engineless_context.h"

#include "testing/internal/output_sink.h"

namespace cef_standin {

// Member order matters: sink_ must exist before context_ is begun with it.
ScopedEnginelessContext::ScopedEnginelessContext()
    : sink_(std::make_unique<testing_internal::OutputSink>(&output_)),
      context_(cef_standin_test_engineless_context_begin(sink_->get())) {}

ScopedEnginelessContext::~ScopedEnginelessContext() {
  cef_standin_test_engineless_context_end(context_);
}

}  // namespace cef_standin
