// The script engine of the simulated renderer process: CEF's V8 API
// (include/cef_v8.h) implemented on SpiderMonkey.
//
// One ScriptEngine per renderer process and thread: it owns the one
// JSContext of that thread (SpiderMonkey allows no second one), the promise
// job queue, and every live script context. Each CefV8Context is a global
// object of its own (its own realm and compartment); `window` is that global.
// Windows of one browser reach each other through parent, top, frames and
// frameElement, within the limits of their documents' origins (see
// windows.h); a function that script kept from a released context still
// runs, with that context, no longer valid, as the current one.
//
// CEF's static entry points (CefV8Context::GetCurrentContext,
// CefV8Value::Create*, ...) find the engine of the calling thread; without
// one they return null or an empty value. Objects handed out (contexts,
// values) may outlive their context and the engine: they then report
// IsValid() false and every operation on them fails softly, as they do on
// any other thread than the engine's. What CEF's V8 API offers and the
// engine can't do (task runners, accessors, interceptors, external array
// buffers, user data, extensions) fails loudly, with a line naming the
// method on stderr (see unimplemented_v8.h).
//
// Script memory is limited as in a 32-bit renderer (script_memory.h); a
// context whose script runs out of memory is handed to the renderer to end
// (TakeContextsOutOfMemory).
//
// Everything runs on the thread that created the engine. Reference counts
// are atomic, but the last release of a script value must happen on that
// thread too, as in CEF.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_ENGINE_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_ENGINE_H_

#include <memory>
#include <string>
#include <vector>

#include "include/cef_browser.h"
#include "include/cef_frame.h"
#include "include/cef_v8.h"

namespace cef_standin {

// Receives what page script says besides its process messages. Called on the
// engine's thread.
class ScriptHost {
 public:
  virtual ~ScriptHost() = default;

  // A line from console.log, console.info, console.warn, console.error or
  // console.debug: the arguments as strings, separated by blanks.
  virtual void OnConsoleMessage(CefRefPtr<CefV8Context> context,
                                const std::u16string& text) = 0;
  // An exception that no script caught, in a promise job or in a function
  // called from native code (ExecuteFunction). Its message reads like
  // "Error: text". `stack_trace` is where it was thrown, at most
  // SetUncaughtExceptionStackSize() frames, and null while that is 0.
  virtual void OnUncaughtException(CefRefPtr<CefV8Context> context,
                                   CefRefPtr<CefV8Exception> exception,
                                   CefRefPtr<CefV8StackTrace> stack_trace) = 0;
  // The child frames of `frame`, in the order they were created: what
  // window.frames and window.length count. None by default.
  virtual std::vector<CefRefPtr<CefFrame>> ChildFrames(
      CefRefPtr<CefFrame> frame) {
    return {};
  }
};

// The outcome of running a script from the host.
struct ScriptOutcome {
  bool ok = false;
  std::u16string value;      // the completion value as a string when ok
  std::u16string exception;  // "Error: text" and the like when not ok
  // When not ok: the exception, and where it was thrown (null while the
  // engine keeps no stack traces of uncaught exceptions).
  CefRefPtr<CefV8Exception> error;
  CefRefPtr<CefV8StackTrace> stack_trace;
};

class ScriptEngine {
 public:
  // `host` must outlive the engine. Dies when another engine is alive on
  // this thread.
  explicit ScriptEngine(ScriptHost* host);
  // Releases every context that is still alive (without telling anyone),
  // then shuts the JSContext down.
  ~ScriptEngine();
  ScriptEngine(const ScriptEngine&) = delete;
  ScriptEngine& operator=(const ScriptEngine&) = delete;

  // A new global object with `window`, `console` and the standard classes,
  // belonging to `frame` of `browser`.
  CefRefPtr<CefV8Context> CreateContext(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame);
  // Invalidates `context`: its global, its values and its queued jobs are
  // let go, IsValid() turns false, and its memory is collected as soon as
  // no script runs. A context still entered (more Enter than
  // Exit calls) is said so on stderr and taken off the stack of entered
  // contexts. Does nothing for a context of another engine or one already
  // released.
  void ReleaseContext(CefRefPtr<CefV8Context> context);

  // Runs `code` as a classic script in `context`; an exception it leaves
  // uncaught is returned, not reported to the host. Then runs the promise
  // jobs.
  ScriptOutcome Run(CefRefPtr<CefV8Context> context, const std::u16string& code,
                    const std::string& script_url);

  // Runs queued promise jobs until none is left; returns whether any ran.
  bool RunPendingJobs();

  // From now on an exception that no script catches comes with the stack
  // where it was thrown, at most `frames` deep (CEF's
  // uncaught_exception_stack_size); 0, the default, keeps none.
  void SetUncaughtExceptionStackSize(int frames);

  // The number of contexts alive (created and not released).
  size_t live_context_count() const;

  // Contexts whose script ran out of memory since the last call: the
  // renderer's script memory was used up (runtime/script/script_memory.h)
  // while their script allocated. Each such script was stopped, whatever it
  // caught, with "out of memory". The caller ends their documents (releases
  // them) and so gives the memory back, as a renderer ends a page that
  // crashed. Empty while script runs.
  std::vector<CefRefPtr<CefV8Context>> TakeContextsOutOfMemory();
  // The bytes of the garbage-collected heap in use.
  size_t heap_bytes() const;

  // A full garbage collection, then the releases it made possible.
  void CollectGarbageForTesting();
  // From now on an engine that goes collects everything it held and leaves
  // its JSContext, started, to the next engine of its thread: a process that
  // runs one short renderer after another (a fuzzer) starts SpiderMonkey's
  // context once. The contexts left are never destroyed.
  static void KeepJSContextsForTesting();

  class Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Test support for a V8 handler run without the engine, as in a process
// whose address space is limited below what SpiderMonkey reserves when it
// starts: while one of these lives on a thread that has no engine,
// CefV8Context::GetCurrentContext() and GetEnteredContext() give `context`
// there. Scopes nest; each must end on its own thread.
class ScopedCurrentContextForTesting {
 public:
  explicit ScopedCurrentContextForTesting(CefRefPtr<CefV8Context> context);
  ~ScopedCurrentContextForTesting();
  ScopedCurrentContextForTesting(const ScopedCurrentContextForTesting&) =
      delete;
  ScopedCurrentContextForTesting& operator=(
      const ScopedCurrentContextForTesting&) = delete;

 private:
  const CefRefPtr<CefV8Context> context_;
  const CefRefPtr<CefV8Context>* const previous_;
};

}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_ENGINE_H_
