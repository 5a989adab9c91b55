// Test support: a native function that page script calls to make the
// renderer process do a step in the middle of a call (detach a frame,
// reload it), as a page removing or navigating an iframe would.
//
//   global->SetValue("detachChild",
//       CefV8Value::CreateFunction("detachChild", new NativeStep([&] {
//         process.DetachFrame(11);
//       })), V8_PROPERTY_ATTRIBUTE_NONE);
#ifndef STANDIN_TESTING_NATIVE_STEP_H_
#define STANDIN_TESTING_NATIVE_STEP_H_

#include <functional>
#include <utility>

#include "include/cef_v8.h"

namespace cef_standin {

class NativeStep : public CefV8Handler {
 public:
  explicit NativeStep(std::function<void()> step) : step_(std::move(step)) {}
  bool Execute(const CefString& name, CefRefPtr<CefV8Value> object,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>& retval,
               CefString& exception) override {
    step_();
    return true;
  }

 private:
  const std::function<void()> step_;
  IMPLEMENT_REFCOUNTING(NativeStep);
};

}  // namespace cef_standin

#endif  // STANDIN_TESTING_NATIVE_STEP_H_
