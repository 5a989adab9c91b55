/*
 * Compiles and tests patterns on one engine thread per process, which alone executes SpiderMonkey
 * code. Compile and Test pack their input into a Job and pass it to Engine::Run, which wakes the
 * thread and waits; Do writes the result into the same Job. A test over its budget is interrupted,
 * and if it still does not stop, the engine is marked stuck for the rest of the process and later
 * jobs are refused.
 */
#include "host/ecma_regex.h"

#include <js/CompilationAndEvaluation.h>
#include <js/Context.h>
#include <js/ErrorReport.h>
#include <js/Exception.h>
#include <js/GlobalObject.h>
#include <js/Initialization.h>
#include <js/Interrupt.h>
#include <js/RealmOptions.h>
#include <js/RegExp.h>
#include <js/RegExpFlags.h>
#include <js/Stack.h>
#include <jsapi.h>
#include <pthread.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <memory>
#include <mutex>
#include <utility>

namespace cef_standin {
namespace host {

namespace {

// The engine thread's stack, and how much of it SpiderMonkey may use before
// it reports "too much recursion": the rest is left for the native frames
// between its checks.
constexpr size_t kStackBytes = size_t{16} << 20;
constexpr size_t kStackQuotaBytes = size_t{12} << 20;
// Room for the largest request the channel carries (8 Mi code units) and
// the engine's copies of it.
constexpr uint32_t kHeapBytes = uint32_t{512} << 20;
// How long an interrupted match may take to stop.
constexpr int kStopGraceMs = 2000;

const JSClass kGlobalClass = {"RuleMatcher",
                              JSCLASS_GLOBAL_FLAGS,
                              &JS::DefaultGlobalClassOps,
                              nullptr,
                              nullptr,
                              nullptr};

// Held by shared_ptr on both sides, so pattern and subject stay alive for the engine thread even
// after Run has given up waiting.
struct Job {
  std::u16string pattern;
  uint8_t flags = 0;
  // A copy: a match that never stops would outlive the caller's text.
  std::u16string subject;
  bool has_subject = false;  // false: only compile
  bool compiled = false;
  std::string error;  // when not compiled
  EcmaRegex::Outcome outcome;
};

// The text of the pending exception, which is cleared.
std::string TakePendingError(JSContext* cx) {
  // Tested first and answered with a fixed text, so no error report has to be built when memory
  // has run out.
  if (JS_IsThrowingOutOfMemory(cx)) {
    JS_ClearPendingException(cx);
    return "out of memory";
  }
  JS::ExceptionStack exception(cx);
  if (!JS::StealPendingExceptionStack(cx, &exception)) {
    return "stopped without an error";
  }
  JS::ErrorReportBuilder report(cx);
  if (!report.init(cx, exception, JS::ErrorReportBuilder::NoSideEffects) ||
      !report.toStringResult()) {
    JS_ClearPendingException(cx);
    return "an error that could not be read";
  }
  // The characters belong to `report`; the returned string is a copy made before it is destroyed.
  return report.toStringResult().c_str();
}

// The engine thread and its context. One per process, started on first use
// and stopped when the process exits.
class Engine {
 public:
  // The static is initialized once, and other threads wait for that. Start returns only when the
  // engine is ready or has failed, and a failed start is not tried again: each later Run is
  // refused with the same error.
  static Engine& Get() {
    static Engine* const engine = [] {
      auto* e = new Engine;  // never deleted: threads may outlive statics
      e->Start();
      // Stored after a failed start too, so a non-null IfStarted means that the attempt is over,
      // not that it succeeded.
      started_.store(e);
      return e;
    }();
    return *engine;
  }

  // Whether the engine started, without making it start.
  static Engine* IfStarted() { return started_.load(); }
  bool stuck() {
    std::lock_guard<std::mutex> lock(mutex_);
    return stuck_;
  }

  // Runs `job` on the engine thread and waits for it; a job with a subject
  // is interrupted after `timeout_ms`.
  void Run(const std::shared_ptr<Job>& job, int timeout_ms) {
    // Held for the whole call, whereas mutex_ is released during the waits. Without it a second
    // caller could replace job_ while the first still waits. Time spent queueing here does not
    // count against the caller's timeout.
    std::lock_guard<std::mutex> one_caller(call_mutex_);
    std::unique_lock<std::mutex> lock(mutex_);
    if (!ready_) {
      Refuse(*job, start_error_);
      return;
    }
    if (stuck_) {
      Refuse(*job, "the regex engine has not stopped an earlier match");
      return;
    }
    job_ = job;
    done_ = false;
    cancel_ = false;
    wake_.notify_all();
    const auto done = [this] { return done_; };
    // Compile-only jobs, and tests with a timeout of zero or less, wait without limit.
    if (!job->has_subject || timeout_ms <= 0) {
      wake_.wait(lock, done);
      return;
    }
    if (wake_.wait_for(lock, std::chrono::milliseconds(timeout_ms), done)) {
      return;
    }
    // Set before the interrupt is requested: OnInterrupt would otherwise find it false and let the
    // match go on.
    cancel_ = true;
    JS_RequestInterruptCallback(cx_);
    // A job that ends within the grace time keeps the outcome Do gave it, which may be a real
    // match that finished just then. With a timeout of 500 ms, Run gives up after about 2500 ms.
    if (!wake_.wait_for(lock, std::chrono::milliseconds(kStopGraceMs), done)) {
      // Never reset. Dropping job_ also tells Loop, should the match end after all, that nobody
      // waits for it.
      stuck_ = true;
      job_.reset();
      job->outcome = {EcmaRegex::Result::kTimedOut,
                      "still running " + std::to_string(timeout_ms) +
                          " ms later, and it did not stop"};
    }
  }

 private:
  Engine() = default;

  // Fills in both the error that Compile reads and the outcome that Test returns.
  static void Refuse(Job& job, const std::string& why) {
    job.compiled = false;
    job.error = why;
    job.outcome = {EcmaRegex::Result::kFailed, why};
  }

  void Start() {
    pthread_attr_t attributes;
    pthread_attr_init(&attributes);
    pthread_attr_setstacksize(&attributes, kStackBytes);
    pthread_t thread;
    const int started =
        pthread_create(&thread, &attributes, &Engine::Main, this);
    pthread_attr_destroy(&attributes);
    std::unique_lock<std::mutex> lock(mutex_);
    if (started != 0) {
      start_error_ = "the regex engine's thread could not start";
      return;
    }
    thread_ = thread;
    has_thread_ = true;
    // The predicate is checked before sleeping, so it does no harm if Loop became ready before
    // this thread got the mutex.
    wake_.wait(lock, [this] { return ready_ || !start_error_.empty(); });
    if (ready_) std::atexit(&Engine::StopAtExit);
  }

  static void StopAtExit() { Get().Stop(); }

  // Ends the thread, which releases the context and SpiderMonkey, unless it
  // is still stuck in a match.
  void Stop() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      // Joining a stuck thread would hang the exit of the process.
      if (!has_thread_ || stuck_) return;
      quit_ = true;
      wake_.notify_all();
    }
    // The mutex must be free by now, since Loop needs it to wake up and see quit_.
    pthread_join(thread_, nullptr);
    has_thread_ = false;
  }

  static void* Main(void* self) {
    static_cast<Engine*>(self)->Loop();
    return nullptr;
  }

  static bool OnInterrupt(JSContext* cx) {
    // False ends what runs (uncatchably); other interrupts go on.
    return !static_cast<Engine*>(JS_GetContextPrivate(cx))->cancel_.load();
  }

  void Loop() {
    JSContext* cx = nullptr;
    // The order matters: the library first, then the context, then the self-hosted code, which
    // must be in place before a global is made. All of it happens on this thread because a context
    // belongs to the thread that created it.
    if (!JS_Init() || !(cx = JS_NewContext(kHeapBytes)) ||
        !JS::InitSelfHostedCode(cx)) {
      std::lock_guard<std::mutex> lock(mutex_);
      start_error_ = "the regex engine (SpiderMonkey) did not start";
      wake_.notify_all();
      return;
    }
    // OnInterrupt finds the engine through this pointer, so it is set before the callback is
    // added.
    JS_SetContextPrivate(cx, this);
    JS_SetNativeStackQuota(cx, kStackQuotaBytes);
    JS_AddInterruptCallback(cx, &Engine::OnInterrupt);
    {
      // This scope ends before JS_DestroyContext, because the rooted global and the entered realm
      // must be gone by then.
      JS::RealmOptions options;
      JS::RootedObject global(
          cx, JS_NewGlobalObject(cx, &kGlobalClass, nullptr,
                                 JS::FireOnNewGlobalHook, options));
      if (!global) {
        std::lock_guard<std::mutex> lock(mutex_);
        start_error_ = "the regex engine could not make its global object";
        wake_.notify_all();
        return;
      }
      JSAutoRealm realm(cx, global);
      std::unique_lock<std::mutex> lock(mutex_);
      // Published together with ready_ under the mutex; Run needs it to request interrupts from
      // another thread.
      cx_ = cx;
      ready_ = true;
      wake_.notify_all();
      for (;;) {
        wake_.wait(lock, [this] { return quit_ || (job_ && !done_); });
        if (quit_) break;
        std::shared_ptr<Job> job = job_;
        // Released while the job runs, so that Run can time out and stuck() can answer in the
        // meantime.
        lock.unlock();
        Do(cx, *job);
        lock.lock();
        // They differ when Run gave up on this job, and then there is no caller to signal.
        if (job_ == job) {
          done_ = true;
          job_.reset();
          wake_.notify_all();
        }
      }
    }
    JS_DestroyContext(cx);
    JS_ShutDown();
  }

  void Do(JSContext* cx, Job& job) {
    // Compiled anew for every job, as a Job carries only the pattern text and flags. The fresh
    // object has lastIndex 0, so no state passes from one test to the next.
    JS::RootedObject regex(
        cx, JS::NewUCRegExpObject(cx, job.pattern.data(), job.pattern.size(),
                                  JS::RegExpFlags(job.flags)));
    if (!regex) {
      // Taking the error also clears it, which leaves the context usable for the next job.
      job.error = TakePendingError(cx);
      return;
    }
    job.compiled = true;
    if (!job.has_subject) return;
    size_t index = 0;
    JS::RootedValue found(cx);
    // With `test` set, a match yields the value true instead of a match array; a return of false
    // means that execution itself failed.
    if (JS::ExecuteRegExpNoStatics(cx, regex, job.subject.data(),
                                   job.subject.size(), &index,
                                   /*test=*/true, &found)) {
      job.outcome.result = found.isTrue() ? EcmaRegex::Result::kMatch
                                          : EcmaRegex::Result::kNoMatch;
    } else if (cancel_ && !JS_IsExceptionPending(cx)) {
      // Ending a match from the interrupt callback leaves no exception pending. A pending one is a
      // real failure, even if the interrupt had been requested by then.
      job.outcome = {EcmaRegex::Result::kTimedOut, "interrupted"};
    } else {
      job.outcome = {EcmaRegex::Result::kFailed, TakePendingError(cx)};
    }
    // Lets garbage be collected between tests, so that it does not pile up towards the heap limit.
    JS_MaybeGC(cx);
  }

  std::mutex call_mutex_;  // one Run at a time
  std::mutex mutex_;       // everything below
  std::condition_variable wake_;
  pthread_t thread_{};
  bool has_thread_ = false;
  bool ready_ = false;
  std::string start_error_;
  JSContext* cx_ = nullptr;
  std::shared_ptr<Job> job_;
  bool done_ = false;
  bool quit_ = false;
  bool stuck_ = false;
  // Atomic because OnInterrupt and Do read it on the engine thread without holding mutex_.
  std::atomic<bool> cancel_{false};
  static std::atomic<Engine*> started_;
};

std::atomic<Engine*> Engine::started_{nullptr};

bool ParseFlags(const std::string& flags, uint8_t* bits, std::string* error) {
  *bits = 0;
  for (char c : flags) {
    uint8_t bit = 0;
    switch (c) {
      case 'd':
        bit = JS::RegExpFlag::HasIndices;
        break;
      case 'g':
        bit = JS::RegExpFlag::Global;
        break;
      case 'i':
        bit = JS::RegExpFlag::IgnoreCase;
        break;
      case 'm':
        bit = JS::RegExpFlag::Multiline;
        break;
      case 's':
        bit = JS::RegExpFlag::DotAll;
        break;
      case 'u':
        bit = JS::RegExpFlag::Unicode;
        break;
      case 'y':
        bit = JS::RegExpFlag::Sticky;
        break;
    }
    // An unknown letter leaves `bit` at 0, and a repeated one is already in *bits: "gig" fails at
    // its second g.
    if (bit == 0 || (*bits & bit)) {
      *error = "invalid regular expression flags \"" + flags +
               "\" (any of d, g, i, m, s, u and y, each at most once)";
      return false;
    }
    *bits |= bit;
  }
  return true;
}

}  // namespace

bool EcmaRegex::Compile(std::u16string pattern, const std::string& flags,
                        EcmaRegex* out, std::string* error) {
  uint8_t bits = 0;
  // Checked before Engine::Get, so bad flags alone never start the engine.
  if (!ParseFlags(flags, &bits, error)) return false;
  auto job = std::make_shared<Job>();
  job->pattern = pattern;
  job->flags = bits;
  Engine::Get().Run(job, 0);
  if (!job->compiled) {
    *error = job->error;
    return false;
  }
  // Reached only on success; after a failure `out` keeps its earlier value.
  out->pattern_ = std::move(pattern);
  out->flags_ = flags;
  out->flag_bits_ = bits;
  return true;
}

bool EcmaRegex::EngineStuck() {
  // Asking must not start SpiderMonkey, hence IfStarted and not Get.
  Engine* engine = Engine::IfStarted();
  return engine && engine->stuck();
}

EcmaRegex::Outcome EcmaRegex::Test(const std::u16string& subject,
                                   int timeout_ms) const {
  auto job = std::make_shared<Job>();
  job->pattern = pattern_;
  job->flags = flag_bits_;
  job->subject = subject;
  job->has_subject = true;
  Engine::Get().Run(job, timeout_ms);
  return job->outcome;
}

}  // namespace host
}  // namespace cef_standin
