// Bridge calls in-process: page script calling cef_apply_auto_size(1, 2, 3,
// 4) and cef_notify_on_property_change({propName: "p", value: 3}) in a loop,
// each message handed to a browser-process sink that drops it, against the
// same loops calling empty native functions with the same arguments:
//
//   EmptyNative   a function of the script engine itself that does nothing:
//                 the physical limit of a call from script into native code
//   EmptyHandler  a function made with CefV8Value::CreateFunction whose
//                 handler does nothing: what CEF's V8 binding costs before
//                 the bridge does any work
//
// Each benchmark iteration runs one script that makes kCallsPerRun calls.
#include <js/PropertyAndElement.h>
#include <jsapi.h>

#include <string>

#include "app/renderer_app.h"
#include "bench_support.h"
#include "include/cef_v8.h"
#include "renderer/query_router_delegate.h"
#include "runtime/renderer/renderer_process.h"
#include "runtime/script/script_values.h"

namespace pellucid {
namespace bench {
namespace {

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 1;
constexpr int kCallsPerRun = 100000;
constexpr int kSmokeCallsPerRun = 10;

// Drops every message; counts them so that a run can tell it sent them.
class DroppingSink : public cef_standin::BrowserProcessSink {
 public:
  void OnProcessMessageSent(int, int64_t, CefProcessId,
                            CefRefPtr<CefProcessMessage>) override {
    ++messages_;
  }
  void OnConsoleMessage(int, int64_t, const std::u16string&) override {}
  void OnUncaughtException(int, int64_t, const std::u16string&) override {}

  long messages() const { return messages_; }

 private:
  long messages_ = 0;
};

bool EmptyNative(JSContext*, unsigned argc, JS::Value* vp) {
  JS::CallArgs args = JS::CallArgsFromVp(argc, vp);
  args.rval().setUndefined();
  return true;
}

class EmptyHandler : public CefV8Handler {
 public:
  bool Execute(const CefString&, CefRefPtr<CefV8Value>, const CefV8ValueList&,
               CefRefPtr<CefV8Value>&, CefString&) override {
    return true;
  }

 private:
  IMPLEMENT_REFCOUNTING(EmptyHandler);
};

// Puts the two baseline functions on every new global, beside the bridge.
class BaselineDelegate : public RendererDelegate {
 public:
  void OnContextCreated(CefRefPtr<RendererApp>, CefRefPtr<CefBrowser>,
                        CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context> context) override {
    context->Enter();
    JSContext* cx = cef_standin::script_internal::CurrentJSContext();
    JS::RootedObject global(cx, JS::CurrentGlobalOrNull(cx));
    JS_DefineFunction(cx, global, "empty_native", EmptyNative, 4, 0);
    context->GetGlobal()->SetValue(
        "empty_handler",
        CefV8Value::CreateFunction("empty_handler", new EmptyHandler()),
        V8_PROPERTY_ATTRIBUTE_NONE);
    context->Exit();
  }

 private:
  IMPLEMENT_REFCOUNTING(BaselineDelegate);
};

constexpr char16_t kPage[] =
    uR"(
function autoSize(n) { for (let i = 0; i < n; i++) cef_apply_auto_size(1, 2, 3, 4); }
function property(n) {
  for (let i = 0; i < n; i++) cef_notify_on_property_change({propName: "p", value: 3});
}
function autoSizeNative(n) { for (let i = 0; i < n; i++) empty_native(1, 2, 3, 4); }
function propertyNative(n) {
  for (let i = 0; i < n; i++) empty_native({propName: "p", value: 3});
}
function autoSizeHandler(n) { for (let i = 0; i < n; i++) empty_handler(1, 2, 3, 4); }
function propertyHandler(n) {
  for (let i = 0; i < n; i++) empty_handler({propName: "p", value: 3});
}
)";

// One renderer process with one page for the whole program: SpiderMonkey
// allows one engine per thread, and every benchmark runs on the main thread.
struct Page {
  Page() : app(MakeApp()), process(app, &sink) {
    process.Start();
    process.CreateBrowser(kBrowser);
    process.CreateFrame(kBrowser, kMainFrame, 0, "main", "https://page.test/");
    process.CreateContext(kMainFrame);
    loaded = process.RunScript(kMainFrame, kPage, "page.js").ok;
  }
  static CefRefPtr<RendererApp> MakeApp() {
    RendererDelegateSet delegates;
    AddRendererDelegates(delegates);
    delegates.insert(new BaselineDelegate());
    return RendererApp::CreateForTesting(std::move(delegates));
  }

  DroppingSink sink;
  CefRefPtr<RendererApp> app;
  cef_standin::RendererProcess process;
  bool loaded = false;
};

Page& ThePage() {
  static Page* page = new Page();
  return *page;
}

// Runs `function`(calls) once per iteration; `sends` says whether each call
// must reach the sink.
void RunLoop(benchmark::State& state, const char* function, bool sends) {
  Page& page = ThePage();
  if (!page.loaded) return Fail(state, "the benchmark page did not load");
  const int calls = SmokeRun() ? kSmokeCallsPerRun : kCallsPerRun;
  const std::u16string code =
      CefString(std::string(function) + "(" + std::to_string(calls) + ")")
          .ToString16();
  for (auto _ : state) {
    const long before = page.sink.messages();
    const cef_standin::ScriptResult result =
        page.process.RunScript(kMainFrame, code, "loop.js");
    if (!result.ok) return Fail(state, CefString(result.exception).ToString());
    const long sent = page.sink.messages() - before;
    if (sent != (sends ? calls : 0)) {
      return Fail(state, std::string(function) + " sent " +
                             std::to_string(sent) + " messages");
    }
  }
  state.SetItemsProcessed(state.iterations() * calls);
}

void BM_AutoSize_Bridge(benchmark::State& s) { RunLoop(s, "autoSize", true); }
void BM_AutoSize_EmptyNative(benchmark::State& s) {
  RunLoop(s, "autoSizeNative", false);
}
void BM_AutoSize_EmptyHandler(benchmark::State& s) {
  RunLoop(s, "autoSizeHandler", false);
}
void BM_Property_Bridge(benchmark::State& s) { RunLoop(s, "property", true); }
void BM_Property_EmptyNative(benchmark::State& s) {
  RunLoop(s, "propertyNative", false);
}
void BM_Property_EmptyHandler(benchmark::State& s) {
  RunLoop(s, "propertyHandler", false);
}

BENCHMARK(BM_AutoSize_Bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSize_EmptyNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSize_EmptyHandler)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property_Bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property_EmptyNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property_EmptyHandler)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace pellucid

int main(int argc, char** argv) {
  return pellucid::bench::RunBenchmarks(argc, argv);
}
