#include "runtime/script/embedding.h"

#include "runtime/script/script_values.h"

namespace cef_standin {

JSContext* EngineJSContext() { return script_internal::CurrentJSContext(); }

std::u16string CopyEngineString(JSContext* cx, JSString* str) {
  return script_internal::CopyString(cx, str);
}

bool IsInLiveContext(JSObject* object) {
  return script_internal::ContextOfObject(object) != nullptr;
}

CefRefPtr<CefV8Context> LiveContextOf(JSObject* object) {
  ContextImpl* context = script_internal::ContextOfObject(object);
  return context ? script_internal::AsV8Context(context) : nullptr;
}

JSObject* GlobalOfContext(CefRefPtr<CefV8Context> context) {
  return script_internal::GlobalOf(script_internal::AsContextImpl(context));
}

void ReportPendingExceptionIn(JSObject* object) {
  script_internal::ReportUncaught(script_internal::ContextOfObject(object),
                                  script_internal::TakeException());
}

}  // namespace cef_standin
