#include "runtime/script/script_engine.h"

#include <js/Array.h>
#include <js/CallAndConstruct.h>
#include <js/CompilationAndEvaluation.h>
#include <js/Conversions.h>
#include <js/Date.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GCAPI.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/MemoryCallbacks.h>
#include <js/Object.h>
#include <js/Promise.h>
#include <js/PropertyAndElement.h>
#include <js/PropertyDescriptor.h>
#include <js/Proxy.h>
#include <js/Realm.h>
#include <js/SavedFrameAPI.h>
#include <js/SourceText.h>
#include <js/Stack.h>
#include <js/String.h>
#include <js/Symbol.h>
#include <js/UniquePtr.h>
#include <js/Wrapper.h>
#include <jsapi.h>
#include <jsfriendapi.h>

#include <atomic>
#include <bitset>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <limits>
#include <set>
#include <string_view>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "common/terminal_text.h"
#include "include/cef_task.h"
#include "runtime/core/unimplemented.h"
#include "runtime/script/buffer_budget.h"
#include "runtime/script/embedding.h"
#include "runtime/script/script_memory.h"
#include "runtime/script/script_values.h"
#include "runtime/script/unimplemented_v8.h"
#include "runtime/script/windows.h"

namespace cef_standin {
namespace {

using script_internal::CopyString;

// The engine of this thread; set for the engine's whole life.
thread_local ScriptEngine::Impl* g_current_engine = nullptr;
// What GetCurrentContext gives on a thread without an engine: a test's
// (ScopedCurrentContextForTesting), else nothing.
thread_local const CefRefPtr<CefV8Context>* g_context_without_engine = nullptr;
// What the layer above adds to every new global of this thread.
thread_local GlobalSetUp g_global_set_up = nullptr;
// The lazy globals that new globals of this thread get, and the table that
// any global may have (mayResolve can be asked on another thread, without
// the object).
thread_local const LazyGlobals* g_lazy_globals = nullptr;
std::atomic<const LazyGlobals*> g_any_lazy_globals{nullptr};
// The layer above that takes rejections no handler took, if any.
thread_local RejectionHandOff g_rejection_hand_off = nullptr;

// The window's record (GlobalData) is in this slot of its global; the
// window's properties keep theirs in slots 1 and 2 (windows.h).
constexpr size_t kGlobalContextSlot = 0;
// SpiderMonkey schedules collections per zone, and every context is a zone
// of its own: released contexts alone never trigger one. So the engine
// collects the zone of every released context at once, and all zones after
// every so many releases, for what a zone's collection can't free (a realm
// kept by a reference from another zone).
constexpr int kReleasesPerFullCollection = 32;
constexpr size_t kHolderRecordSlot = 0;
constexpr size_t kFunctionHolderSlot = 0;

void FinalizeGlobal(JS::GCContext* gcx, JSObject* global);
bool EnumerateGlobal(JSContext* cx, JS::HandleObject global);
bool ResolveGlobal(JSContext* cx, JS::HandleObject global, JS::HandleId id,
                   bool* resolved);
bool MayResolveGlobal(const JSAtomState& names, jsid id, JSObject* global);

const JSClassOps kGlobalClassOps = {
    nullptr,
    nullptr,
    EnumerateGlobal,
    nullptr,
    ResolveGlobal,
    MayResolveGlobal,
    FinalizeGlobal,
    nullptr,
    nullptr,
    JS_GlobalObjectTraceHook,
};
// Every field is given, the three unused ones as null, as clang's -Wextra
// asks.
const JSClass kGlobalClass = {
    "Window",
    JSCLASS_GLOBAL_FLAGS_WITH_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
    &kGlobalClassOps,
    nullptr,
    nullptr,
    nullptr,
};

// What a function made by CreateFunction calls: its handler and its name.
// Owned by a holder object that the function keeps in a reserved slot; the
// holder's finalizer hands the record back to the engine, which releases it
// outside the garbage collector.
struct FunctionRecord {
  CefRefPtr<CefV8Handler> handler;
  CefString name;
};

void FinalizeFunctionHolder(JS::GCContext* gcx, JSObject* holder);

const JSClassOps kFunctionHolderOps = {
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    nullptr,
    FinalizeFunctionHolder,
    nullptr,
    nullptr,
    nullptr,
};
const JSClass kFunctionHolderClass = {
    "NativeFunctionRecord",
    JSCLASS_HAS_RESERVED_SLOTS(1) | JSCLASS_FOREGROUND_FINALIZE,
    &kFunctionHolderOps,
    nullptr,
    nullptr,
    nullptr};

// KeepJSContextsForTesting: whether an engine that goes leaves its
// JSContext (SpiderMonkey's start-up, half the cost of a short renderer) to
// the next engine of the thread, and the one it left.
bool& KeepJSContexts() {
  static bool keep = false;
  return keep;
}
JSContext*& KeptJSContext() {
  thread_local JSContext* kept = nullptr;
  return kept;
}
// At exit, before SpiderMonkey shuts down (an earlier atexit), on the main
// thread: the context it kept goes, so that a leak check finds nothing.
void DestroyKeptJSContext() {
  if (KeptJSContext()) JS_DestroyContext(KeptJSContext());
  KeptJSContext() = nullptr;
}

// SpiderMonkey can only be initialised once per process.
void InitializeSpiderMonkeyOnce() {
  static const bool initialized = [] {
    if (!JS_Init()) {
      std::fprintf(stderr, "cef stand-in: SpiderMonkey failed to start\n");
      std::abort();
    }
    // Stops SpiderMonkey's helper threads before the process's static
    // objects go.
    std::atexit(JS_ShutDown);
    return true;
  }();
  (void)initialized;
}

// A value as page script would print it; never throws.
std::u16string Stringify(JSContext* cx, JS::HandleValue value) {
  if (value.isString()) return CopyString(cx, value.toString());
  if (value.isSymbol()) {
    // ToString throws for symbols; print them as script's String() would.
    JS::RootedSymbol symbol(cx, value.toSymbol());
    JSString* description = JS::GetSymbolDescription(symbol);
    return u"Symbol(" +
           (description ? CopyString(cx, description) : std::u16string()) +
           u")";
  }
  JS::RootedString str(cx, JS::ToString(cx, value));
  if (!str) {
    JS_ClearPendingException(cx);
    return u"[unprintable value]";
  }
  return CopyString(cx, str);
}

// A string data property of `object` or, unless `own_only`, of its
// prototypes, found without running script: no getter runs and the search
// ends at the first proxy, as SpiderMonkey's own error reports look names
// up. False when there is none or it is not a string.
bool PureStringProperty(JSContext* cx, JS::HandleObject object,
                        const char* name, bool own_only, std::u16string* out) {
  JS::RootedObject holder(cx, object);
  JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
  while (holder && !js::IsProxy(holder)) {
    if (!JS_GetOwnPropertyDescriptor(cx, holder, name, &descriptor)) {
      JS_ClearPendingException(cx);
      return false;
    }
    const mozilla::Maybe<JS::PropertyDescriptor>& found = descriptor.get();
    if (found.isSome()) {
      if (!found->isDataDescriptor() || !found->value().isString())
        return false;
      *out = CopyString(cx, found->value().toString());
      return true;
    }
    if (own_only || !JS_GetPrototype(cx, holder, &holder)) break;
  }
  JS_ClearPendingException(cx);
  return false;
}

// The text of an Error as SpiderMonkey's report of it reads ("TypeError:
// text"), with every code unit of the name and the message: the report
// itself has them as UTF-8, which loses lone surrogates and cuts at a NUL.
// The name is a string `name` found without running script, else the name
// of the error's type; the message is the error's own string `message`,
// else empty (else the report's, for a message behind a getter).
std::u16string ErrorText(JSContext* cx, JS::HandleObject exception,
                         JSErrorReport* report) {
  std::u16string name;
  std::u16string message;
  bool named = false;
  bool have_message = false;
  JS::RootedObject error(cx, js::CheckedUnwrapStatic(exception));
  if (error) {
    JSAutoRealm realm(cx, error);
    named = PureStringProperty(cx, error, "name", /*own_only=*/false, &name);
    have_message =
        PureStringProperty(cx, error, "message", /*own_only=*/true, &message);
    JS::Rooted<mozilla::Maybe<JS::PropertyDescriptor>> descriptor(cx);
    if (!have_message &&
        JS_GetOwnPropertyDescriptor(cx, error, "message", &descriptor) &&
        descriptor.get().isSome() && descriptor.get()->isDataDescriptor()) {
      have_message = true;  // not a string: no message
    }
    JS_ClearPendingException(cx);
  }
  if (!have_message && report->message())
    message = CefString(report->message().c_str()).ToString16();
  if (!named) {
    if (report->exnType == JSEXN_INTERNALERR) {
      name = u"InternalError";
    } else if (JSLinearString* type =
                   js::GetErrorTypeName(cx, report->exnType)) {
      name = CopyString(cx, JS_FORGET_STRING_LINEARNESS(type));
    } else {
      return message;  // a warning or a note: no name
    }
  }
  return name + u": " + message;
}

}  // namespace

// ---------------------------------------------------------------------------
// Exceptions and stack traces.

// A description of an exception, taken when it was caught: usable on any
// thread, as CEF allows. The engine knows no character positions within the
// script, and the source line only of syntax errors; the end column is the
// start column. What it doesn't know fails loudly.
class ExceptionImpl : public UnimplementedV8Exception {
 public:
  ExceptionImpl(std::u16string message, std::u16string script, int line,
                int column, std::u16string source_line,
                CefRefPtr<CefV8StackTrace> stack_trace = nullptr)
      : stack_trace_(std::move(stack_trace)),
        message_(std::move(message)),
        script_(std::move(script)),
        source_line_(std::move(source_line)),
        line_(line),
        column_(column) {}

  CefString GetMessage() override { return message_; }
  CefString GetSourceLine() override {
    if (source_line_.empty()) return UnimplementedV8Exception::GetSourceLine();
    return source_line_;
  }
  CefString GetScriptResourceName() override { return script_; }
  int GetLineNumber() override { return line_; }
  int GetStartColumn() override { return column_; }
  int GetEndColumn() override { return column_; }

  // Where it was thrown, when the engine keeps that (null otherwise).
  const CefRefPtr<CefV8StackTrace>& stack_trace() const { return stack_trace_; }

 private:
  const CefRefPtr<CefV8StackTrace> stack_trace_;
  const std::u16string message_;
  const std::u16string script_;
  const std::u16string source_line_;
  const int line_;
  const int column_;

  IMPLEMENT_REFCOUNTING(ExceptionImpl);
};

// Stack traces and their frames are handles of the thread that took them:
// elsewhere they are invalid and give nothing.
class StackFrameImpl : public UnimplementedV8StackFrame {
 public:
  StackFrameImpl(std::u16string script, std::u16string function, int line,
                 int column)
      : script_(std::move(script)),
        function_(std::move(function)),
        line_(line),
        column_(column) {}

  bool IsValid() override { return std::this_thread::get_id() == thread_; }
  CefString GetScriptName() override {
    return IsValid() ? CefString(script_) : CefString();
  }
  // The engine names a frame's script by its sourceURL comment where it has
  // one, else by the URL it ran under: both methods give that name.
  CefString GetScriptNameOrSourceURL() override { return GetScriptName(); }
  CefString GetFunctionName() override {
    return IsValid() ? CefString(function_) : CefString();
  }
  int GetLineNumber() override { return IsValid() ? line_ : 0; }
  int GetColumn() override { return IsValid() ? column_ : 0; }

 private:
  const std::thread::id thread_ = std::this_thread::get_id();
  const std::u16string script_;
  const std::u16string function_;
  const int line_;
  const int column_;

  IMPLEMENT_REFCOUNTING(StackFrameImpl);
};

class StackTraceImpl : public UnimplementedV8StackTrace {
 public:
  explicit StackTraceImpl(std::vector<CefRefPtr<CefV8StackFrame>> frames)
      : frames_(std::move(frames)) {}

  bool IsValid() override { return std::this_thread::get_id() == thread_; }
  int GetFrameCount() override {
    return IsValid() ? static_cast<int>(frames_.size()) : 0;
  }
  CefRefPtr<CefV8StackFrame> GetFrame(int index) override {
    if (!IsValid() || index < 0 || static_cast<size_t>(index) >= frames_.size())
      return nullptr;
    return frames_[index];
  }

 private:
  const std::thread::id thread_ = std::this_thread::get_id();
  const std::vector<CefRefPtr<CefV8StackFrame>> frames_;

  IMPLEMENT_REFCOUNTING(StackTraceImpl);
};

// Where `exception` was thrown, when the engine kept that. Every exception
// the engine reports is one of its own (TakeException).
CefRefPtr<CefV8StackTrace> StackTraceOf(CefRefPtr<CefV8Exception> exception) {
  auto* impl = static_cast<ExceptionImpl*>(exception.get());
  return impl ? impl->stack_trace() : nullptr;
}

// The frames of a saved stack (`frame` and its callers), at most `limit`.
CefRefPtr<CefV8StackTrace> StackOfSavedFrame(JSContext* cx,
                                             JS::HandleObject top, int limit) {
  std::vector<CefRefPtr<CefV8StackFrame>> frames;
  JS::RootedObject frame(cx, top);
  while (frame && static_cast<int>(frames.size()) < limit) {
    JS::RootedString source(cx);
    JS::RootedString function(cx);
    uint32_t line = 0;
    uint32_t column = 0;
    JS::GetSavedFrameSource(cx, nullptr, frame, &source);
    JS::GetSavedFrameFunctionDisplayName(cx, nullptr, frame, &function);
    JS::GetSavedFrameLine(cx, nullptr, frame, &line);
    JS::GetSavedFrameColumn(cx, nullptr, frame, &column);
    frames.push_back(new StackFrameImpl(
        source ? CopyString(cx, source) : std::u16string(),
        function ? CopyString(cx, function) : std::u16string(),
        static_cast<int>(line), static_cast<int>(column)));
    JS::RootedObject parent(cx);
    JS::GetSavedFrameParent(cx, nullptr, frame, &parent);
    frame = parent;
  }
  return new StackTraceImpl(std::move(frames));
}

// ---------------------------------------------------------------------------
// Contexts.

class ContextImpl;

// What a window's global object keeps of its context: the context while it
// is live, and the serial number that names the context for good. Owned by
// the global, deleted when the global is finalized.
struct GlobalData {
  uint64_t serial;
  ContextImpl* context;  // null once the context is released
  // The layer above's lazy globals (null for none), and which of them have
  // been made or given up.
  const LazyGlobals* lazy = nullptr;
  std::bitset<kMaxLazyGlobals> lazy_done;
};

// A script context. Valid from its creation until it is released or its
// engine goes, and only on the engine's thread. Its task runner is CEF's
// renderer thread's, which the engine runs on in a renderer; an engine
// without one (its own tests) has none, which is said as for a method not
// implemented.
//
// A function of a released context still runs when script that kept it
// calls it, as in CEF: the current context is then the function's own, seen
// through a released view (a ContextImpl made with just the serial) whose
// IsValid() is false, whose GetBrowser() and GetFrame() are null, and which
// IsSame the context it stands for.
class ContextImpl : public UnimplementedV8Context {
 public:
  ContextImpl(ScriptEngine::Impl* engine, JSContext* cx, JSObject* global,
              CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame,
              uint64_t serial)
      : engine_(engine),
        global_(std::make_unique<JS::PersistentRooted<JSObject*>>(cx, global)),
        browser_(browser),
        frame_(frame),
        serial_(serial) {}
  // The released view of context `serial`.
  explicit ContextImpl(uint64_t serial) : engine_(nullptr), serial_(serial) {}

  // CefV8Context:
  CefRefPtr<CefTaskRunner> GetTaskRunner() override {
    CefRefPtr<CefTaskRunner> runner = CefTaskRunner::GetForThread(TID_RENDERER);
    if (!runner) ReportUnimplemented("CefV8Context::GetTaskRunner");
    return runner;
  }
  bool IsValid() override;
  CefRefPtr<CefBrowser> GetBrowser() override {
    return IsValid() ? browser_ : nullptr;
  }
  CefRefPtr<CefFrame> GetFrame() override {
    return IsValid() ? frame_ : nullptr;
  }
  CefRefPtr<CefV8Value> GetGlobal() override;
  bool Enter() override;
  bool Exit() override;
  bool IsSame(CefRefPtr<CefV8Context> that) override {
    auto* other = dynamic_cast<ContextImpl*>(that.get());
    return other && other->serial_ == serial_;
  }
  bool Eval(const CefString& code, const CefString& script_url, int start_line,
            CefRefPtr<CefV8Value>& retval,
            CefRefPtr<CefV8Exception>& exception) override;

  ScriptEngine::Impl* engine() const { return engine_; }
  // The frame while the context is live.
  const CefRefPtr<CefFrame>& frame() const { return frame_; }
  JSObject* global() const { return global_ ? global_->get() : nullptr; }
  // How many Enter calls no Exit has matched yet.
  int enter_depth() const { return enter_depth_; }

  // Values that hold a root into this context, so that releasing the
  // context can let go of them.
  void AddValue(ValueImpl* value) { value->LinkIntoContext(&values_); }
  void RemoveValue(ValueImpl* value) { value->UnlinkFromContext(&values_); }

  // Lets go of the global, the values and the browser and frame.
  void Invalidate();

 private:
  ~ContextImpl() override { Invalidate(); }

  ScriptEngine::Impl* engine_;
  std::unique_ptr<JS::PersistentRooted<JSObject*>> global_;
  CefRefPtr<CefBrowser> browser_;
  CefRefPtr<CefFrame> frame_;
  const uint64_t serial_;
  ValueImpl* values_ = nullptr;  // the first; linked through the values
  int enter_depth_ = 0;

  IMPLEMENT_REFCOUNTING(ContextImpl);
};

// ---------------------------------------------------------------------------
// The engine.

class ScriptEngine::Impl {
 public:
  explicit Impl(ScriptHost* host);
  ~Impl();

  static Impl* Current() { return g_current_engine; }

  JSContext* cx() const { return cx_; }
  ScriptHost* host() const { return host_; }

  CefRefPtr<CefV8Context> CreateContext(CefRefPtr<CefBrowser> browser,
                                        CefRefPtr<CefFrame> frame);
  void ReleaseContext(ContextImpl* context);
  size_t live_context_count() const { return contexts_.size(); }

  // The record of a window's global, or null for another object.
  static GlobalData* DataOfGlobal(JSObject* global) {
    if (!global || JS::GetClass(global) != &kGlobalClass) return nullptr;
    return JS::GetMaybePtrFromReservedSlot<GlobalData>(global,
                                                       kGlobalContextSlot);
  }
  // The live context whose global is `global`, or null.
  static ContextImpl* ContextForGlobal(JSObject* global) {
    GlobalData* data = DataOfGlobal(global);
    return data ? data->context : nullptr;
  }
  // The context whose global is `global`: the live one, or the released
  // view of one that was released; null for another object.
  static CefRefPtr<CefV8Context> AnyContextForGlobal(JSObject* global) {
    GlobalData* data = DataOfGlobal(global);
    if (!data) return nullptr;
    if (data->context) return data->context;
    return new ContextImpl(data->serial);
  }
  // The live context that `object` was created in, or null.
  static ContextImpl* ContextForObject(JSObject* object) {
    return ContextForGlobal(JS::GetNonCCWObjectGlobal(object));
  }
  // The context of the realm that script runs in now, live or released, or
  // null outside every realm.
  CefRefPtr<CefV8Context> CurrentContext() const {
    return AnyContextForGlobal(JS::CurrentGlobalOrNull(cx_));
  }
  // The live context of the realm that script runs in now, or null.
  ContextImpl* LiveCurrentContext() const {
    return ContextForGlobal(JS::CurrentGlobalOrNull(cx_));
  }
  ContextImpl* EnteredContext() const {
    return entered_.empty() ? nullptr : entered_.back().first;
  }

  bool EnterContext(ContextImpl* context);
  bool ExitContext(ContextImpl* context);
  // Takes every entry of `context` off the stack of entered contexts.
  void DropEntries(ContextImpl* context);

  // Takes the pending exception, describes it and clears it.
  CefRefPtr<CefV8Exception> TakeException();
  void ReportUncaught(ContextImpl* context, CefRefPtr<CefV8Exception> e);
  // A console line of `context` (or of no context), to the host and to
  // stderr, marked as the page's and escaped for a terminal.
  void ReportConsole(ContextImpl* context, const std::u16string& text);

  ScriptOutcome Run(ContextImpl* context, const std::u16string& code,
                    const std::string& script_url);
  bool RunPendingJobs();
  void set_uncaught_stack_size(int frames) { uncaught_stack_size_ = frames; }

  // Memory (script_memory.h says how much script may use).
  std::vector<CefRefPtr<CefV8Context>> TakeContextsOutOfMemory();
  size_t heap_bytes() const { return JS_GetGCParameter(cx_, JSGC_BYTES); }

  void DeferRelease(FunctionRecord* record) { deferred_.push_back(record); }
  void ReleaseDeferred();

  // The property key for `text`, from a cache of the keys native code used
  // before: it looks the same few keys up again and again ("request",
  // "value"), and making a key from text costs more than the lookup.
  bool PropertyKey(const char16_t* text, size_t length, JS::MutableHandleId id);

  // Promise jobs.
  void EnqueueJob(JSObject* job) {
    jobs_.push_back(
        std::make_unique<JS::PersistentRooted<JSObject*>>(cx_, job));
  }
  bool has_jobs() const { return !jobs_.empty(); }
  std::deque<std::unique_ptr<JS::PersistentRooted<JSObject*>>>& jobs() {
    return jobs_;
  }

 private:
  class JobQueue;

  ScriptHost* const host_;
  JSContext* cx_ = nullptr;
  std::unique_ptr<JobQueue> job_queue_;
  std::vector<CefRefPtr<ContextImpl>> contexts_;
  std::vector<std::pair<ContextImpl*, JS::Realm*>> entered_;
  std::deque<std::unique_ptr<JS::PersistentRooted<JSObject*>>> jobs_;
  std::vector<FunctionRecord*> deferred_;
  // Promises rejected with no handler yet; reported when the jobs are done
  // and still nobody handled them.
  std::vector<std::unique_ptr<JS::PersistentRooted<JSObject*>>> unhandled_;
  // Rejected promises handed to the layer above that have a handler now.
  std::vector<std::unique_ptr<JS::PersistentRooted<JSObject*>>> handled_late_;
  bool running_jobs_ = false;
  // How many frames of where it was thrown an exception keeps; 0: none.
  int uncaught_stack_size_ = 0;
  int releases_since_collection_ = 0;

  // Memory. A context whose script ran out of memory is marked: its script
  // is stopped at its next interrupt check, whatever it catches, and the
  // host takes it to end the document. Globals of released contexts stay
  // rooted until no script runs, then their zones are collected.
  // A new window for a document of `frame`: its realm, principals and
  // globals; null when it can't be made.
  JSObject* NewGlobal(CefRefPtr<CefFrame> frame);
  bool IsOutOfMemory(ContextImpl* context) const;
  void MarkOutOfMemory(ContextImpl* context);
  void CollectReleased();
  static void OnOutOfMemory(JSContext* cx, void* data);
  static void OnCollection(JSContext* cx, JSGCStatus status,
                           JS::GCReason reason, void* data);
  static bool OnInterrupt(JSContext* cx);
  script_internal::MemoryWatch memory_watch_{
      script_internal::kScriptHeapLimitBytes,
      script_internal::kScriptMallocLimitBytes};
  std::vector<CefRefPtr<ContextImpl>> out_of_memory_;
  std::vector<std::unique_ptr<JS::PersistentRooted<JSObject*>>> released_;
  // While set, an allocation that fails belongs to no page.
  bool creating_context_ = false;
  uint64_t last_serial_ = 0;  // of the contexts made so far
  // Keys of PropertyKey; the views point into the entries' own text.
  struct CachedKey {
    std::u16string text;
    JS::PersistentRooted<jsid> id;
  };
  std::unordered_map<std::u16string_view, std::unique_ptr<CachedKey>> keys_;

  static void TrackRejection(JSContext* cx, bool muted_errors,
                             JS::HandleObject promise,
                             JS::PromiseRejectionHandlingState state,
                             void* data);
  void ReportUnhandledRejections();
};

// The promise job queue: jobs are run by RunPendingJobs, each in its own
// realm; a job whose context was released is dropped.
class ScriptEngine::Impl::JobQueue : public JS::JobQueue {
 public:
  explicit JobQueue(Impl* engine) : engine_(engine) {}

  JSObject* getIncumbentGlobal(JSContext* cx) override {
    return JS::CurrentGlobalOrNull(cx);
  }
  bool enqueuePromiseJob(JSContext* cx, JS::HandleObject promise,
                         JS::HandleObject job, JS::HandleObject allocation_site,
                         JS::HandleObject incumbent_global) override {
    engine_->EnqueueJob(job);
    return true;
  }
  void runJobs(JSContext* cx) override { engine_->RunPendingJobs(); }
  bool empty() const override { return !engine_->has_jobs(); }

 private:
  // Used only by the debugger, which this engine doesn't run.
  class SavedQueue : public SavedJobQueue {
   public:
    explicit SavedQueue(Impl* engine) : engine_(engine) {
      saved_.swap(engine_->jobs());
    }
    ~SavedQueue() override { saved_.swap(engine_->jobs()); }

   private:
    Impl* engine_;
    std::deque<std::unique_ptr<JS::PersistentRooted<JSObject*>>> saved_;
  };

  js::UniquePtr<SavedJobQueue> saveJobQueue(JSContext* cx) override {
    return js::MakeUnique<SavedQueue>(engine_);
  }

  Impl* const engine_;
};

namespace {

void FinalizeFunctionHolder(JS::GCContext* gcx, JSObject* holder) {
  auto* record = JS::GetMaybePtrFromReservedSlot<FunctionRecord>(
      holder, kHolderRecordSlot);
  if (!record) return;
  if (ScriptEngine::Impl* engine = ScriptEngine::Impl::Current()) {
    engine->DeferRelease(record);
  } else {
    delete record;
  }
}

// The console functions: one line to the host and to stderr.
bool ConsoleLog(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  // Before rval() is set: it shares its slot with the callee.
  ContextImpl* context = ScriptEngine::Impl::ContextForObject(&args.callee());
  std::u16string text;
  for (unsigned i = 0; i < args.length(); ++i) {
    if (i > 0) text += u' ';
    text += Stringify(cx, args[i]);
  }
  args.rval().setUndefined();
  if (ScriptEngine::Impl* engine = ScriptEngine::Impl::Current())
    engine->ReportConsole(context, text);
  return true;
}

const JSFunctionSpec kConsoleFunctions[] = {
    JS_FN("log", ConsoleLog, 0, JSPROP_ENUMERATE),
    JS_FN("info", ConsoleLog, 0, JSPROP_ENUMERATE),
    JS_FN("warn", ConsoleLog, 0, JSPROP_ENUMERATE),
    JS_FN("error", ConsoleLog, 0, JSPROP_ENUMERATE),
    JS_FN("debug", ConsoleLog, 0, JSPROP_ENUMERATE),
    JS_FS_END,
};

}  // namespace

ScriptEngine::Impl::Impl(ScriptHost* host) : host_(host) {
  if (g_current_engine) {
    std::fprintf(
        stderr,
        "cef stand-in: only one script engine per thread is possible\n");
    std::abort();
  }
  InitializeSpiderMonkeyOnce();
  const bool reused = KeptJSContext() != nullptr;
  if (reused) {
    cx_ = KeptJSContext();
    KeptJSContext() = nullptr;
  } else {
    cx_ = JS_NewContext(
        static_cast<uint32_t>(script_internal::kScriptHeapLimitBytes));
    if (!cx_ || !JS::InitSelfHostedCode(cx_)) {
      std::fprintf(stderr,
                   "cef stand-in: could not create a script context\n");
      std::abort();
    }
  }
  // V8 collects as a last resort whenever an allocation fails; SpiderMonkey
  // does so at most once a minute unless told otherwise.
  JS_SetGCParameter(cx_, JSGC_MIN_LAST_DITCH_GC_PERIOD, 0);
  JS::SetOutOfMemoryCallback(cx_, &Impl::OnOutOfMemory, this);
  JS_SetGCCallback(cx_, &Impl::OnCollection, this);
  job_queue_ = std::make_unique<JobQueue>(this);
  JS::SetJobQueue(cx_, job_queue_.get());
  if (!reused) {
    // Set once per JSContext: the interrupt callbacks are a list, and the
    // principals' callback may be set only once.
    JS_AddInterruptCallback(cx_, &Impl::OnInterrupt);
    // Windows meet through cross-compartment wrappers chosen by origin, and
    // each realm's principals carry its document's origin (windows.h).
    JS_SetWrapObjectCallbacks(cx_, script_internal::WindowWrapCallbacks());
    JS_InitDestroyPrincipalsCallback(
        cx_, script_internal::DestroyOriginPrincipals);
  }
  JS::SetPromiseRejectionTrackerCallback(cx_, &Impl::TrackRejection, this);
  g_current_engine = this;
}

ScriptEngine::Impl::~Impl() {
  while (!entered_.empty()) ExitContext(entered_.back().first);
  std::vector<CefRefPtr<ContextImpl>> contexts;
  contexts.swap(contexts_);
  for (const auto& context : contexts) context->Invalidate();
  contexts.clear();
  jobs_.clear();
  unhandled_.clear();
  keys_.clear();
  out_of_memory_.clear();
  released_.clear();
  ReleaseDeferred();
  if (KeepJSContexts()) {
    // Everything of this engine is collected before the next one takes the
    // JSContext: its realms, their functions' records, its promise jobs.
    JS::PrepareForFullGC(cx_);
    JS::NonIncrementalGC(cx_, JS::GCOptions::Shrink, JS::GCReason::API);
    ReleaseDeferred();
    JS_SetGCCallback(cx_, nullptr, nullptr);
    JS::SetOutOfMemoryCallback(cx_, nullptr, nullptr);
    JS::SetPromiseRejectionTrackerCallback(cx_, nullptr, nullptr);
    JS::SetJobQueue(cx_, nullptr);
    static const bool destroyed_at_exit =
        std::atexit(DestroyKeptJSContext) == 0;
    (void)destroyed_at_exit;
    KeptJSContext() = cx_;
    cx_ = nullptr;
    g_current_engine = nullptr;
    return;
  }
  JS_SetGCCallback(cx_, nullptr, nullptr);
  JS_DestroyContext(cx_);
  cx_ = nullptr;
  // Finalizers that ran during the shutdown handed their records back.
  ReleaseDeferred();
  g_current_engine = nullptr;
}

namespace {

// The origin of a new document in `frame`: what its URL gives, about:blank
// taking the parent's document's origin (or, while the parent has none,
// what the parent's own URL gives).
Origin OriginForNewDocument(CefRefPtr<CefFrame> frame) {
  if (!frame) return Origin::NewOpaque();
  const std::string url = frame->GetURL().ToString();
  CefRefPtr<CefFrame> parent = frame->GetParent();
  if (!parent) return Origin::ForDocument(url, nullptr);
  if (const Origin* creator = script_internal::OriginOfWindow(
          script_internal::WindowOfFrame(parent))) {
    return Origin::ForDocument(url, creator);
  }
  const Origin creator = OriginForNewDocument(parent);
  return Origin::ForDocument(url, &creator);
}

void FinalizeGlobal(JS::GCContext* gcx, JSObject* global) {
  delete JS::GetMaybePtrFromReservedSlot<GlobalData>(global,
                                                     kGlobalContextSlot);
}

// The index of `id` among the names of `lazy`, or -1. Neither collects nor
// throws, on any thread.
int LazyGlobalIndex(const LazyGlobals* lazy, jsid id) {
  if (!lazy || !id.isString()) return -1;
  JSLinearString* name = JS_ASSERT_STRING_IS_LINEAR(id.toString());
  const size_t length = JS::GetLinearStringLength(name);
  if (length == 0 || length > kMaxLazyGlobalLength ||
      !JS::LinearStringHasLatin1Chars(name)) {
    return -1;
  }
  char text[kMaxLazyGlobalLength];
  {
    JS::AutoCheckCannotGC no_gc;
    const JS::Latin1Char* chars = JS::GetLatin1LinearStringChars(no_gc, name);
    std::memcpy(text, chars, length);
  }
  for (size_t i = 0; i < lazy->count; ++i) {
    const char* candidate = lazy->names[i];
    if (candidate[0] == text[0] && std::strncmp(candidate, text, length) == 0 &&
        candidate[length] == '\0') {
      return static_cast<int>(i);
    }
  }
  return -1;
}

GlobalData* DataOfAnyGlobal(JSObject* global) {
  return JS::GetMaybePtrFromReservedSlot<GlobalData>(global,
                                                     kGlobalContextSlot);
}

bool MayResolveGlobal(const JSAtomState& names, jsid id, JSObject* global) {
  return script_internal::MayResolveWindowProperty(names, id, global) ||
         LazyGlobalIndex(g_any_lazy_globals.load(std::memory_order_acquire),
                         id) >= 0;
}

bool ResolveGlobal(JSContext* cx, JS::HandleObject global, JS::HandleId id,
                   bool* resolved) {
  if (!script_internal::ResolveWindowProperty(cx, global, id, resolved))
    return false;
  if (*resolved) return true;
  GlobalData* data = DataOfAnyGlobal(global);
  const int index = data ? LazyGlobalIndex(data->lazy, id) : -1;
  if (index < 0 || data->lazy_done[index]) return true;
  data->lazy_done.set(index);
  JSAutoRealm realm(cx, global);
  if (!data->lazy->define(cx, global, index, JSPROP_RESOLVING)) return false;
  *resolved = true;
  return true;
}

// Makes every lazy global not made yet, so that a listing shows them all.
bool EnumerateGlobal(JSContext* cx, JS::HandleObject global) {
  GlobalData* data = DataOfAnyGlobal(global);
  if (!data || !data->lazy) return true;
  JSAutoRealm realm(cx, global);
  for (size_t i = 0; i < data->lazy->count; ++i) {
    if (data->lazy_done[i]) continue;
    data->lazy_done.set(i);
    if (!data->lazy->define(cx, global, i, 0)) return false;
  }
  return true;
}

}  // namespace

JSObject* ScriptEngine::Impl::NewGlobal(CefRefPtr<CefFrame> frame) {
  JS::RealmOptions options;
  options.creationOptions().setNewCompartmentAndZone().setWeakRefsEnabled(
      JS::WeakRefSpecifier::EnabledWithoutCleanupSome);
  // The realm holds its principals from here on.
  JS::AutoHoldPrincipals principals(
      cx_, script_internal::NewOriginPrincipals(OriginForNewDocument(frame)));
  JS::RootedObject global(
      cx_, JS_NewGlobalObject(cx_, &kGlobalClass, principals.get(),
                              JS::FireOnNewGlobalHook, options));
  if (!global) {
    JS_ClearPendingException(cx_);
    return nullptr;
  }
  // From here on the global's finalizer deletes it, whatever happens next.
  auto* data = new GlobalData{++last_serial_, nullptr, g_lazy_globals, {}};
  JS::SetReservedSlot(global, kGlobalContextSlot, JS::PrivateValue(data));
  JSAutoRealm realm(cx_, global);
  JS::RootedObject console(cx_, JS_NewPlainObject(cx_));
  if (!JS::InitRealmStandardClasses(cx_) ||
      !script_internal::InstallBufferBudget(cx_, global) || !console ||
      !JS_DefineFunctions(cx_, console, kConsoleFunctions) ||
      !JS_DefineProperty(cx_, global, "console", console, 0) ||
      !JS_DefineProperty(
          cx_, global, "window", global,
          JSPROP_READONLY | JSPROP_PERMANENT | JSPROP_ENUMERATE) ||
      !JS_DefineProperty(cx_, global, "self", global, 0) ||
      !script_internal::DefineWindowProperties(cx_, global) ||
      // The page environment's globals: timers, the clock, the DOM.
      (g_global_set_up && !g_global_set_up(cx_, global))) {
    JS_ClearPendingException(cx_);
    return nullptr;
  }
  return global;
}

CefRefPtr<CefV8Context> ScriptEngine::Impl::CreateContext(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  ReleaseDeferred();
  creating_context_ = true;
  JS::RootedObject global(cx_, NewGlobal(frame));
  if (!global) {
    // The heap may be full of garbage that no collection was due for yet:
    // collect all of it, give back what is free, and try once more.
    JS::PrepareForFullGC(cx_);
    JS::NonIncrementalGC(cx_, JS::GCOptions::Shrink, JS::GCReason::API);
    ReleaseDeferred();
    global = NewGlobal(frame);
  }
  creating_context_ = false;
  if (!global) return nullptr;
  GlobalData* data = DataOfGlobal(global);
  CefRefPtr<ContextImpl> context =
      new ContextImpl(this, cx_, global, browser, frame, data->serial);
  data->context = context.get();
  contexts_.push_back(context);
  return context;
}

void ScriptEngine::Impl::ReleaseContext(ContextImpl* context) {
  for (auto it = contexts_.begin(); it != contexts_.end(); ++it) {
    if (it->get() != context) continue;
    CefRefPtr<ContextImpl> keep = *it;
    contexts_.erase(it);
    if (context->enter_depth() > 0) {
      // CEF requires as many Exit calls as Enter calls before a context
      // goes; the caller's fault, said aloud, and its entries let go.
      std::fprintf(stderr,
                   "cef stand-in: a script context was released while "
                   "entered (%d Enter calls without Exit)\n",
                   context->enter_depth());
      DropEntries(context);
    }
    // Jobs of the released context will never run.
    JSObject* global = context->global();
    for (auto job = jobs_.begin(); job != jobs_.end();) {
      if (JS::GetNonCCWObjectGlobal((*job)->get()) == global) {
        job = jobs_.erase(job);
      } else {
        ++job;
      }
    }
    // Nor will its rejections be reported: let go of them.
    for (auto promise = unhandled_.begin(); promise != unhandled_.end();) {
      if (JS::GetNonCCWObjectGlobal((*promise)->get()) == global) {
        promise = unhandled_.erase(promise);
      } else {
        ++promise;
      }
    }
    if (global) {
      released_.push_back(
          std::make_unique<JS::PersistentRooted<JSObject*>>(cx_, global));
    }
    for (auto marked = out_of_memory_.begin(); marked != out_of_memory_.end();
         ++marked) {
      if (marked->get() == context) {
        out_of_memory_.erase(marked);
        break;
      }
    }
    context->Invalidate();
    ++releases_since_collection_;
    break;
  }
  ReleaseDeferred();
  CollectReleased();
}

bool ScriptEngine::Impl::IsOutOfMemory(ContextImpl* context) const {
  for (const auto& marked : out_of_memory_) {
    if (marked.get() == context) return true;
  }
  return false;
}

void ScriptEngine::Impl::MarkOutOfMemory(ContextImpl* context) {
  if (!context || IsOutOfMemory(context)) return;
  out_of_memory_.push_back(context);
  JS_RequestInterruptCallback(cx_);
}

std::vector<CefRefPtr<CefV8Context>>
ScriptEngine::Impl::TakeContextsOutOfMemory() {
  std::vector<CefRefPtr<CefV8Context>> taken;
  // Script still runs in one of them, or in a caller of theirs.
  if (JS::CurrentGlobalOrNull(cx_)) return taken;
  for (const auto& context : out_of_memory_) taken.push_back(context);
  out_of_memory_.clear();
  return taken;
}

void ScriptEngine::Impl::CollectReleased() {
  // A realm with script on the stack survives any collection; so does every
  // zone while a realm is entered. Wait until script is done.
  if (released_.empty() || JS::CurrentGlobalOrNull(cx_)) return;
  if (releases_since_collection_ >= kReleasesPerFullCollection) {
    releases_since_collection_ = 0;
    JS::PrepareForFullGC(cx_);
  } else {
    for (const auto& global : released_)
      JS::PrepareZoneForGC(cx_, JS::GetObjectZone(global->get()));
  }
  released_.clear();
  JS::NonIncrementalGC(cx_, JS::GCOptions::Normal, JS::GCReason::API);
  ReleaseDeferred();
}

void ScriptEngine::Impl::OnOutOfMemory(JSContext* cx, void* data) {
  // At the failed allocation, with collections suppressed: only mark.
  auto* engine = static_cast<Impl*>(data);
  if (cx != engine->cx_ || engine->creating_context_) return;
  engine->MarkOutOfMemory(engine->LiveCurrentContext());
}

void ScriptEngine::Impl::OnCollection(JSContext* cx, JSGCStatus status,
                                      JS::GCReason reason, void* data) {
  auto* engine = static_cast<Impl*>(data);
  const auto now = script_internal::MemoryWatch::Clock::now();
  if (status == JSGC_BEGIN) {
    engine->memory_watch_.CollectionStarted(now);
    return;
  }
  // The realm current now is the one whose allocation called for the
  // collection; none when the engine collected between scripts.
  if (engine->memory_watch_.CollectionEnded(
          now, JS_GetGCParameter(cx, JSGC_BYTES),
          script_internal::MallocBytesInUse()) &&
      !engine->creating_context_) {
    engine->MarkOutOfMemory(engine->LiveCurrentContext());
  }
}

bool ScriptEngine::Impl::OnInterrupt(JSContext* cx) {
  Impl* engine = Current();
  if (!engine || engine->cx_ != cx) return true;
  ContextImpl* context = engine->LiveCurrentContext();
  // False ends the script, uncatchably.
  return !(context && engine->IsOutOfMemory(context));
}

bool ScriptEngine::Impl::EnterContext(ContextImpl* context) {
  JSObject* global = context->global();
  if (!global) return false;
  JS::Realm* previous = JS::EnterRealm(cx_, global);
  entered_.emplace_back(context, previous);
  return true;
}

void ScriptEngine::Impl::DropEntries(ContextImpl* context) {
  for (size_t i = entered_.size(); i-- > 0;) {
    if (entered_[i].first != context) continue;
    if (i + 1 == entered_.size()) {
      JS::LeaveRealm(cx_, entered_[i].second);
    } else {
      // The entry above returns to where this one came from.
      entered_[i + 1].second = entered_[i].second;
    }
    entered_.erase(entered_.begin() + static_cast<std::ptrdiff_t>(i));
  }
}

bool ScriptEngine::Impl::ExitContext(ContextImpl* context) {
  // Exits must mirror enters.
  if (entered_.empty() || entered_.back().first != context) return false;
  JS::LeaveRealm(cx_, entered_.back().second);
  entered_.pop_back();
  return true;
}

CefRefPtr<CefV8Exception> ScriptEngine::Impl::TakeException() {
  JS::ExceptionStack exception_stack(cx_);
  if (!JS_IsExceptionPending(cx_) ||
      !JS::StealPendingExceptionStack(cx_, &exception_stack)) {
    // Uncatchable: stopped for running out of memory, or by another
    // interrupt. Nothing to describe.
    JS_ClearPendingException(cx_);
    ContextImpl* current = LiveCurrentContext();
    // Without a stack: a script that was stopped threw nothing that CEF's
    // OnUncaughtException would hear of.
    return new ExceptionImpl(current && IsOutOfMemory(current)
                                 ? u"out of memory"
                                 : u"uncatchable exception",
                             u"", 0, 0, u"");
  }
  JS::RootedValue exception(cx_, exception_stack.exception());
  std::u16string message;
  std::u16string script;
  std::u16string source_line;
  int line = 0;
  int column = 0;
  JSErrorReport* report = nullptr;
  if (exception.isObject()) {
    JS::RootedObject object(cx_, &exception.toObject());
    report = JS_ErrorFromException(cx_, object);
  }
  if (report) {
    JS::RootedObject object(cx_, &exception.toObject());
    message = ErrorText(cx_, object, report);
    if (report->filename) script = CefString(report->filename).ToString16();
    line = static_cast<int>(report->lineno);
    column = static_cast<int>(report->column);
    if (report->linebuf())
      source_line.assign(report->linebuf(), report->linebufLength());
  } else {
    message = Stringify(cx_, exception);
  }
  JS_ClearPendingException(cx_);
  CefRefPtr<CefV8StackTrace> stack_trace;
  if (uncaught_stack_size_ > 0) {
    JS::RootedObject thrown_at(cx_, exception_stack.stack());
    stack_trace = StackOfSavedFrame(cx_, thrown_at, uncaught_stack_size_);
  }
  return new ExceptionImpl(std::move(message), std::move(script), line, column,
                           std::move(source_line), std::move(stack_trace));
}

void ScriptEngine::Impl::ReportUncaught(ContextImpl* context,
                                        CefRefPtr<CefV8Exception> exception) {
  const std::u16string message = exception->GetMessage().ToString16();
  std::fprintf(stderr, "uncaught exception: %s\n",
               standin::TerminalSafe(message).c_str());
  std::fflush(stderr);
  if (context) {
    host_->OnUncaughtException(context, exception,
                               StackTraceOf(exception));
  }
}

void ScriptEngine::Impl::ReportConsole(ContextImpl* context,
                                       const std::u16string& text) {
  std::fprintf(stderr, "console: %s\n", standin::TerminalSafe(text).c_str());
  std::fflush(stderr);
  if (context) host_->OnConsoleMessage(context, text);
}

ScriptOutcome ScriptEngine::Impl::Run(ContextImpl* context,
                                      const std::u16string& code,
                                      const std::string& script_url) {
  ScriptOutcome outcome;
  if (!context || !context->IsValid()) {
    outcome.exception = u"Error: the script context was released";
    return outcome;
  }
  CefRefPtr<ContextImpl> keep(context);
  {
    JSAutoRealm realm(cx_, context->global());
    JS::CompileOptions options(cx_);
    options.setFileAndLine(script_url.c_str(), 1);
    JS::SourceText<char16_t> source;
    JS::RootedValue result(cx_);
    if (source.init(cx_, code.data(), code.size(),
                    JS::SourceOwnership::Borrowed) &&
        JS::Evaluate(cx_, options, source, &result)) {
      outcome.ok = true;
      outcome.value = Stringify(cx_, result);
    } else {
      outcome.error = TakeException();
      outcome.exception = outcome.error->GetMessage().ToString16();
      outcome.stack_trace = StackTraceOf(outcome.error);
    }
  }
  RunPendingJobs();
  return outcome;
}

bool ScriptEngine::Impl::RunPendingJobs() {
  // A job that drains the queue itself (through the debugger hook) would
  // run the jobs out of order.
  if (running_jobs_) return false;
  running_jobs_ = true;
  bool ran = false;
  while (!jobs_.empty()) {
    JS::RootedObject job(cx_, jobs_.front()->get());
    jobs_.pop_front();
    ContextImpl* context = ContextForObject(job);
    if (!context) continue;
    CefRefPtr<ContextImpl> keep(context);
    ran = true;
    JSAutoRealm realm(cx_, job);
    JS::RootedValue result(cx_);
    if (!JS::Call(cx_, JS::UndefinedHandleValue, job,
                  JS::HandleValueArray::empty(), &result)) {
      ReportUncaught(context, TakeException());
    }
  }
  running_jobs_ = false;
  ReportUnhandledRejections();
  ReleaseDeferred();
  CollectReleased();
  return ran;
}

void ScriptEngine::Impl::TrackRejection(JSContext* cx, bool muted_errors,
                                        JS::HandleObject promise,
                                        JS::PromiseRejectionHandlingState state,
                                        void* data) {
  auto* engine = static_cast<Impl*>(data);
  auto& unhandled = engine->unhandled_;
  if (state == JS::PromiseRejectionHandlingState::Unhandled) {
    unhandled.push_back(
        std::make_unique<JS::PersistentRooted<JSObject*>>(cx, promise));
    return;
  }
  for (auto it = unhandled.begin(); it != unhandled.end(); ++it) {
    if ((*it)->get() == promise) {
      unhandled.erase(it);
      return;
    }
  }
  // Reported before: the layer above hears of it once the jobs have run
  // (no script runs in this callback).
  if (g_rejection_hand_off) {
    engine->handled_late_.push_back(
        std::make_unique<JS::PersistentRooted<JSObject*>>(cx, promise));
  }
}

void ScriptEngine::Impl::ReportUnhandledRejections() {
  std::vector<std::unique_ptr<JS::PersistentRooted<JSObject*>>> handled;
  handled.swap(handled_late_);
  for (const auto& entry : handled) {
    JS::RootedObject promise(cx_, entry->get());
    if (!ContextForObject(promise) || !g_rejection_hand_off) continue;
    JSAutoRealm realm(cx_, promise);
    g_rejection_hand_off(cx_, promise, /*handled=*/true);
  }
  std::vector<std::unique_ptr<JS::PersistentRooted<JSObject*>>> rejected;
  rejected.swap(unhandled_);
  for (const auto& entry : rejected) {
    JS::RootedObject promise(cx_, entry->get());
    ContextImpl* context = ContextForObject(promise);
    if (!context) continue;
    JSAutoRealm realm(cx_, promise);
    if (g_rejection_hand_off &&
        g_rejection_hand_off(cx_, promise, /*handled=*/false)) {
      continue;
    }
    JS::RootedValue reason(cx_, JS::GetPromiseResult(promise));
    JS_SetPendingException(cx_, reason);
    ReportUncaught(context, TakeException());
  }
}

bool ScriptEngine::Impl::PropertyKey(const char16_t* text, size_t length,
                                     JS::MutableHandleId id) {
  // Bounded: native code that looks up keys without end (from a page's own
  // data) makes its keys each time.
  constexpr size_t kMaxCachedKeys = 64;
  auto it = keys_.find(std::u16string_view(text, length));
  if (it != keys_.end()) {
    id.set(it->second->id.get());
    return true;
  }
  JS::RootedString atom(cx_, JS_AtomizeUCStringN(cx_, text, length));
  if (!atom || !JS_StringToId(cx_, atom, id)) return false;
  if (keys_.size() < kMaxCachedKeys) {
    auto entry = std::make_unique<CachedKey>();
    entry->text.assign(text, length);
    entry->id.init(cx_, id.get());
    const std::u16string_view view(entry->text);
    keys_.emplace(view, std::move(entry));
  }
  return true;
}

void ScriptEngine::Impl::ReleaseDeferred() {
  while (!deferred_.empty()) {
    std::vector<FunctionRecord*> records;
    records.swap(deferred_);
    for (FunctionRecord* record : records) delete record;
  }
}

// ---------------------------------------------------------------------------
// ContextImpl.

bool ContextImpl::IsValid() {
  // One engine per thread: the current one is this thread's.
  return engine_ != nullptr && engine_ == ScriptEngine::Impl::Current();
}

void ContextImpl::Invalidate() {
  if (!engine_) return;
  // The global stays the window of this context, released: a function of
  // it that script kept still runs there.
  if (GlobalData* data = ScriptEngine::Impl::DataOfGlobal(global()))
    data->context = nullptr;
  // As in CEF, a value of a released context no longer holds the context:
  // the references go when this function ends, after its last use of this
  // object.
  std::vector<CefRefPtr<CefV8Context>> released;
  while (values_) {
    ValueImpl* value = values_;
    value->UnlinkFromContext(&values_);
    value->Invalidate();
    released.push_back(value->TakeContextReference());
  }
  global_.reset();
  engine_ = nullptr;
  // The frame may hold this context; let go of it outside the frame's call.
  CefRefPtr<CefFrame> frame;
  frame.swap(frame_);
  CefRefPtr<CefBrowser> browser;
  browser.swap(browser_);
}

CefRefPtr<CefV8Value> ContextImpl::GetGlobal() {
  if (!IsValid()) return nullptr;
  JSContext* cx = engine_->cx();
  JS::RootedValue global(cx, JS::ObjectValue(*global_->get()));
  return ValueImpl::Wrap(cx, global);
}

bool ContextImpl::Enter() {
  if (!IsValid() || !engine_->EnterContext(this)) return false;
  ++enter_depth_;
  return true;
}

bool ContextImpl::Exit() {
  if (!IsValid() || enter_depth_ == 0 || !engine_->ExitContext(this))
    return false;
  --enter_depth_;
  return true;
}

bool ContextImpl::Eval(const CefString& code, const CefString& script_url,
                       int start_line, CefRefPtr<CefV8Value>& retval,
                       CefRefPtr<CefV8Exception>& exception) {
  retval = nullptr;
  exception = nullptr;
  if (!IsValid()) return false;
  CefRefPtr<ContextImpl> keep(this);
  ScriptEngine::Impl* engine = engine_;
  JSContext* cx = engine->cx();
  JSAutoRealm realm(cx, global_->get());
  const std::string url = script_url.ToString();
  JS::CompileOptions options(cx);
  options.setFileAndLine(url.c_str(), start_line > 0 ? start_line : 1);
  JS::SourceText<char16_t> source;
  JS::RootedValue result(cx);
  const std::u16string text = code.ToString16();
  if (source.init(cx, text.data(), text.size(),
                  JS::SourceOwnership::Borrowed) &&
      JS::Evaluate(cx, options, source, &result)) {
    retval = ValueImpl::Wrap(cx, result);
    return true;
  }
  exception = engine->TakeException();
  return false;
}

// ---------------------------------------------------------------------------
// What values need of the engine.

namespace script_internal {

std::u16string CopyString(JSContext* cx, JSString* str) {
  std::u16string text(JS_GetStringLength(str), u'\0');
  if (!text.empty() &&
      !JS_CopyStringChars(cx, mozilla::Range<char16_t>(&text[0], text.size()),
                          str)) {
    JS_ClearPendingException(cx);
    return std::u16string();
  }
  return text;
}

JSContext* CurrentJSContext() {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  return engine ? engine->cx() : nullptr;
}

ContextImpl* ContextOfObject(JSObject* object) {
  return ScriptEngine::Impl::ContextForObject(object);
}

bool IsWindow(JSObject* object) {
  return ScriptEngine::Impl::DataOfGlobal(object) != nullptr;
}

CefRefPtr<CefFrame> FrameOfWindow(JSObject* window) {
  ContextImpl* context = ScriptEngine::Impl::ContextForGlobal(window);
  return context && context->IsValid() ? context->frame() : nullptr;
}

JSObject* WindowOfFrame(CefRefPtr<CefFrame> frame) {
  ContextImpl* context = frame ? AsContextImpl(frame->GetV8Context()) : nullptr;
  return context ? context->global() : nullptr;
}

std::vector<CefRefPtr<CefFrame>> ChildFramesOf(CefRefPtr<CefFrame> frame) {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (!engine || !frame) return {};
  return engine->host()->ChildFrames(frame);
}

CefRefPtr<CefV8Context> AsV8Context(ContextImpl* context) { return context; }

bool IsContextValid(ContextImpl* context) {
  return context && context->IsValid();
}

void RegisterValue(ContextImpl* context, ValueImpl* value) {
  context->AddValue(value);
}

void UnregisterValue(ContextImpl* context, ValueImpl* value) {
  context->RemoveValue(value);
}

CefRefPtr<CefV8Exception> TakeException() {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  return engine ? engine->TakeException() : nullptr;
}

void ReportUncaught(ContextImpl* context, CefRefPtr<CefV8Exception> e) {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (engine && e) engine->ReportUncaught(context, e);
}

void ReportCaught(ContextImpl* context, CefRefPtr<CefV8Exception> e) {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (!engine || !e) return;
  engine->ReportConsole(context, u"Uncaught " + e->GetMessage().ToString16());
  engine->ReportUncaught(context, e);
}

ContextImpl* CurrentContext() {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  return engine ? engine->LiveCurrentContext() : nullptr;
}

JSObject* GlobalOf(ContextImpl* context) {
  return context ? context->global() : nullptr;
}

bool PropertyKey(JSContext* cx, const CefString& key, JS::MutableHandleId id) {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (!engine || engine->cx() != cx) return false;
  return engine->PropertyKey(reinterpret_cast<const char16_t*>(key.c_str()),
                             key.length(), id);
}

ContextImpl* AsContextImpl(CefRefPtr<CefV8Context> context) {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (!engine || !context || !context->IsValid()) return nullptr;
  // Only contexts of this engine are ContextImpl; a cast rather than a
  // lookup through the global, which would wrap a value on every call.
  auto* found = dynamic_cast<ContextImpl*>(context.get());
  return found && found->engine() == engine ? found : nullptr;
}

bool CallNative(JSContext* cx, unsigned argc, JS::Value* vp);

JSObject* NewNativeFunction(JSContext* cx, const CefString& name,
                            CefRefPtr<CefV8Handler> handler) {
  const std::u16string text = name.ToString16();
  JS::RootedString atom(cx, JS_AtomizeUCStringN(cx, text.data(), text.size()));
  JS::RootedId id(cx);
  if (!atom || !JS_StringToId(cx, atom, &id)) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::RootedObject holder(cx, JS_NewObject(cx, &kFunctionHolderClass));
  JSFunction* function =
      holder ? js::NewFunctionByIdWithReserved(cx, CallNative, 0, 0, id)
             : nullptr;
  if (!function) {
    JS_ClearPendingException(cx);
    return nullptr;
  }
  JS::SetReservedSlot(holder, kHolderRecordSlot,
                      JS::PrivateValue(new FunctionRecord{handler, name}));
  JSObject* object = JS_GetFunctionObject(function);
  js::SetFunctionNativeReserved(object, kFunctionHolderSlot,
                                JS::ObjectValue(*holder));
  return object;
}

// The record behind a function made by NewNativeFunction, or null.
FunctionRecord* RecordOf(JSObject* function) {
  if (!JS_IsNativeFunction(function, CallNative)) return nullptr;
  const JS::Value& slot =
      js::GetFunctionNativeReserved(function, kFunctionHolderSlot);
  if (!slot.isObject()) return nullptr;
  return JS::GetMaybePtrFromReservedSlot<FunctionRecord>(&slot.toObject(),
                                                         kHolderRecordSlot);
}

CefRefPtr<CefV8Handler> HandlerOf(JSObject* function, CefString* name) {
  FunctionRecord* record = RecordOf(function);
  if (!record) return nullptr;
  if (name) *name = record->name;
  return record->handler;
}

// A call of a function made by CreateFunction: runs in the function's own
// realm, so GetCurrentContext() during Execute is the context that owns it.
// That context may have been released (script of another frame kept the
// function): the handler is called all the same, as CEF calls it, and sees
// a current context that is no longer valid.
bool CallNative(JSContext* cx, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  JS::RootedObject callee(cx, &args.callee());
  FunctionRecord* record = RecordOf(callee);
  CefRefPtr<CefV8Context> context = ScriptEngine::Impl::AnyContextForGlobal(
      JS::GetNonCCWObjectGlobal(callee));
  args.rval().setUndefined();
  if (!record || !record->handler || !context) return true;
  // Hold the handler: Execute may drop the last other reference to it. The
  // name is not copied: the record lives as long as the function, which is
  // rooted for the call.
  CefRefPtr<CefV8Handler> handler = record->handler;
  const CefString& name = record->name;

  JSAutoRealm realm(cx, callee);
  JS::RootedValue this_value(cx, args.thisv());
  if (!JS_WrapValue(cx, &this_value)) return false;
  CefRefPtr<CefV8Value> object = ValueImpl::Wrap(cx, this_value);
  CefV8ValueList arguments;
  arguments.reserve(args.length());
  for (unsigned i = 0; i < args.length(); ++i) {
    JS::RootedValue argument(cx, args[i]);
    if (!JS_WrapValue(cx, &argument)) return false;
    arguments.push_back(ValueImpl::Wrap(cx, argument));
  }
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  const bool handled =
      handler->Execute(name, object, arguments, retval, exception);
  // Native code is not allowed to leave an exception behind.
  if (JS_IsExceptionPending(cx)) JS_ClearPendingException(cx);
  if (handled && !exception.empty()) {
    const std::u16string text = exception.ToString16();
    JS::RootedString message(cx,
                             JS_NewUCStringCopyN(cx, text.data(), text.size()));
    JS::RootedString file(cx, JS_GetEmptyString(cx));
    JS::RootedValue error(cx);
    JS::Rooted<mozilla::Maybe<JS::Value>> cause(cx, mozilla::Nothing());
    JS::RootedObject stack(cx);
    if (!JS::CaptureCurrentStack(cx, &stack)) JS_ClearPendingException(cx);
    if (!message || !JS::CreateError(cx, JSEXN_ERR, stack, file, 0, 0, nullptr,
                                     message, cause, &error)) {
      return false;
    }
    JS_SetPendingException(cx, error);
    return false;
  }
  if (handled && retval && retval->IsValid()) {
    JS::RootedValue result(cx);
    if (static_cast<ValueImpl*>(retval.get())->ToJS(cx, &result))
      args.rval().set(result);
  }
  return true;
}

CefRefPtr<CefV8StackTrace> CaptureStack(int frame_limit) {
  JSContext* cx = CurrentJSContext();
  std::vector<CefRefPtr<CefV8StackFrame>> frames;
  if (!cx || frame_limit <= 0 || !JS::CurrentGlobalOrNull(cx))
    return new StackTraceImpl(std::move(frames));
  JS::RootedObject frame(cx);
  if (!JS::CaptureCurrentStack(cx, &frame,
                               JS::StackCapture(JS::MaxFrames(frame_limit)))) {
    JS_ClearPendingException(cx);
    return new StackTraceImpl(std::move(frames));
  }
  return StackOfSavedFrame(cx, frame, frame_limit);
}

}  // namespace script_internal

// ---------------------------------------------------------------------------
// ScriptEngine.

ScriptEngine::ScriptEngine(ScriptHost* host)
    : impl_(std::make_unique<Impl>(host)) {}

ScriptEngine::~ScriptEngine() = default;

CefRefPtr<CefV8Context> ScriptEngine::CreateContext(
    CefRefPtr<CefBrowser> browser, CefRefPtr<CefFrame> frame) {
  return impl_->CreateContext(browser, frame);
}

void ScriptEngine::ReleaseContext(CefRefPtr<CefV8Context> context) {
  ContextImpl* impl = script_internal::AsContextImpl(context);
  if (impl && impl->engine() == impl_.get()) impl_->ReleaseContext(impl);
}

ScriptOutcome ScriptEngine::Run(CefRefPtr<CefV8Context> context,
                                const std::u16string& code,
                                const std::string& script_url) {
  ContextImpl* impl = script_internal::AsContextImpl(context);
  if (impl && impl->engine() != impl_.get()) impl = nullptr;
  return impl_->Run(impl, code, script_url);
}

bool ScriptEngine::RunPendingJobs() { return impl_->RunPendingJobs(); }

void ScriptEngine::SetUncaughtExceptionStackSize(int frames) {
  impl_->set_uncaught_stack_size(frames > 0 ? frames : 0);
}

size_t ScriptEngine::live_context_count() const {
  return impl_->live_context_count();
}

std::vector<CefRefPtr<CefV8Context>> ScriptEngine::TakeContextsOutOfMemory() {
  return impl_->TakeContextsOutOfMemory();
}

size_t ScriptEngine::heap_bytes() const { return impl_->heap_bytes(); }

void ScriptEngine::KeepJSContextsForTesting() { KeepJSContexts() = true; }

void ScriptEngine::CollectGarbageForTesting() {
  JS_GC(impl_->cx());
  impl_->ReleaseDeferred();
}

void SetGlobalSetUpForThread(GlobalSetUp set_up) { g_global_set_up = set_up; }
void SetRejectionHandOffForThread(RejectionHandOff hand_off) {
  g_rejection_hand_off = hand_off;
}

void SetLazyGlobalsForThread(const LazyGlobals* lazy) {
  if (lazy) {
    if (lazy->count > kMaxLazyGlobals) {
      std::fprintf(stderr, "cef stand-in: %zu lazy globals, at most %zu\n",
                   lazy->count, kMaxLazyGlobals);
      std::abort();
    }
    g_any_lazy_globals.store(lazy, std::memory_order_release);
  }
  g_lazy_globals = lazy;
}

void DropLazyGlobals(JSObject* global) {
  if (JS::GetClass(global) != &kGlobalClass) return;
  if (GlobalData* data = DataOfAnyGlobal(global)) data->lazy_done.set();
}

ScopedCurrentContextForTesting::ScopedCurrentContextForTesting(
    CefRefPtr<CefV8Context> context)
    : context_(context), previous_(g_context_without_engine) {
  g_context_without_engine = &context_;
}

ScopedCurrentContextForTesting::~ScopedCurrentContextForTesting() {
  g_context_without_engine = previous_;
}

}  // namespace cef_standin

// ---------------------------------------------------------------------------
// CEF's static entry points.

using cef_standin::ContextImpl;
using cef_standin::ScriptEngine;

CefRefPtr<CefV8Context> CefV8Context::GetCurrentContext() {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (!engine) {
    const CefRefPtr<CefV8Context>* fake = cef_standin::g_context_without_engine;
    return fake ? *fake : nullptr;
  }
  return engine->CurrentContext();
}

CefRefPtr<CefV8Context> CefV8Context::GetEnteredContext() {
  ScriptEngine::Impl* engine = ScriptEngine::Impl::Current();
  if (!engine) return GetCurrentContext();
  ContextImpl* entered = engine->EnteredContext();
  if (entered) return entered;
  return engine->CurrentContext();
}

bool CefV8Context::InContext() { return GetCurrentContext() != nullptr; }

CefRefPtr<CefV8StackTrace> CefV8StackTrace::GetCurrent(int frame_limit) {
  return cef_standin::script_internal::CaptureStack(frame_limit);
}

bool CefRegisterExtension(const CefString& extension_name,
                          const CefString& javascript_code,
                          CefRefPtr<CefV8Handler> handler) {
  cef_standin::ReportUnimplemented("CefRegisterExtension");
  return false;
}
