// What the layers above the script engine (the page environment) may do
// with the SpiderMonkey objects of this thread's engine, without its
// internals. Engine thread only.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_EMBEDDING_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_EMBEDDING_H_

#include <string>

#include "include/cef_v8.h"

struct JSContext;
class JSObject;
class JSString;

namespace cef_standin {

// What a layer above the engine (the page environment) adds to every new
// global of this thread's engine, called in the global's realm after the
// engine's own globals; false (with an exception pending) when it failed,
// and the context is not made. Set and cleared on the engine's thread by
// that layer; null (the default) adds nothing.
using GlobalSetUp = bool (*)(JSContext* cx, JSObject* global);
void SetGlobalSetUpForThread(GlobalSetUp set_up);

// The JSContext of this thread's engine, or null.
JSContext* EngineJSContext();
// The string's code units; empty (and no exception left pending) when they
// can't be read.
std::u16string CopyEngineString(JSContext* cx, JSString* str);
// Whether `object` belongs to a live context of this thread's engine.
bool IsInLiveContext(JSObject* object);
// The live context `object` belongs to, or null.
CefRefPtr<CefV8Context> LiveContextOf(JSObject* object);
// The global of a valid context of this thread's engine, or null.
JSObject* GlobalOfContext(CefRefPtr<CefV8Context> context);
// Takes the pending exception and tells the host (and stderr) of it as one
// that no script caught, in the context of `object`.
void ReportPendingExceptionIn(JSObject* object);

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_EMBEDDING_H_
