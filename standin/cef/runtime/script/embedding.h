// What the layers above the script engine (the page environment) may do
// with the SpiderMonkey objects of this thread's engine, without its
// internals. Engine thread only.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_EMBEDDING_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_EMBEDDING_H_

#include <cstddef>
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

// Globals that a layer above the engine (the page environment) puts on
// every new global of this thread's engine, each made only when script first
// looks it up (a get, a set, `in`, a declaration) or lists the global's own
// properties: a context that never touches them costs nothing for them.
// Once made (or given up, DropLazyGlobals), a name is an ordinary property
// of the global and is never made again, even if script deletes it.
struct LazyGlobals {
  // At most kMaxLazyGlobals names, each of at most kMaxLazyGlobalLength
  // ASCII characters.
  const char* const* names;
  size_t count;
  // Defines names[index] on `global`, called in the global's realm with
  // `resolving` (SpiderMonkey's JSPROP_RESOLVING or 0) to be added to the
  // property's attributes; false with an exception pending when it failed.
  bool (*define)(JSContext* cx, JSObject* global, size_t index,
                 unsigned resolving);
};
inline constexpr size_t kMaxLazyGlobals = 256;
inline constexpr size_t kMaxLazyGlobalLength = 40;
// `lazy` (which must live as long as the process, and be the same table
// whenever it is set) for every global made from now on on this thread;
// null for none (the default).
void SetLazyGlobalsForThread(const LazyGlobals* lazy);
// The lazy globals of `global` not made yet will not be: the layer above
// defines their names itself from now on.
void DropLazyGlobals(JSObject* global);

// What a layer above the engine does with a promise that was rejected with
// no handler, before the engine reports it as uncaught: true when that
// layer takes it over (it reports the rejection itself unless the page
// handles it). Once the promise jobs have run; `handled` is true, and the
// answer ignored, for a promise handed over before that has a handler
// now. Set and cleared on the engine's thread by that layer; null (the
// default) takes none.
using RejectionHandOff = bool (*)(JSContext* cx, JSObject* promise,
                                  bool handled);
void SetRejectionHandOffForThread(RejectionHandOff hand_off);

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
