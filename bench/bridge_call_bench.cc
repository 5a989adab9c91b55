// Bridge calls in-process: page script calling cef_apply_auto_size(1, 2, 3,
// 4) and cef_notify_on_property_change({propName: "p", value: 3}) in a loop,
// each message handed to a browser-process sink that drops it, against the
// same loops calling other native functions with the same arguments:
//
//   Direct        a CefV8Handler function that builds and sends the same
//                 message straight from the same arguments, with one lookup
//                 of each member: the floor of any implementation on CEF's
//                 API, so that the ratio is the product handler's own cost
//   EmptyNative   a function of the script engine itself that does nothing:
//                 the physical limit of a call from script into native code
//
// and a property change whose value is a string of kLongStringLength
// characters against an engine-native function that reads the same string
// once (copies its characters into a buffer of its own).
//
// The renderer is libcef.so's, driven through its test interface: the
// product and the direct handler meet it at CEF's C API, through both sides
// of CEF's glue, as the shipped program does.
//
// Each benchmark iteration runs one script that makes kCallsPerRun calls
// (kLongStringCallsPerRun for the long string).
#include <string>

#include "app/renderer_app.h"
#include "bench_support.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"
#include "renderer/query_router_delegate.h"
#include "testing/libcef_renderer.h"

namespace pellucid {
namespace bench {
namespace {

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 1;
constexpr int kCallsPerRun = 100000;
constexpr int kSmokeCallsPerRun = 10;
constexpr int kLongStringLength = 1 << 20;
constexpr int kLongStringCallsPerRun = 200;

// The same two messages as the bridge's, built and sent straight from the
// arguments: no dispatch on the name beyond one test, one lookup of each
// member, the frame of the current context.
class DirectHandler : public CefV8Handler {
 public:
  bool Execute(const CefString& name, CefRefPtr<CefV8Value>,
               const CefV8ValueList& arguments, CefRefPtr<CefV8Value>&,
               CefString&) override {
    CefRefPtr<CefProcessMessage> message;
    if (name.length() == sizeof("direct_auto_size") - 1) {
      message = CefProcessMessage::Create(auto_size_);
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      for (size_t i = 0; i < 4 && i < arguments.size(); ++i)
        list->SetInt(i, arguments[i]->GetIntValue());
    } else {
      message = CefProcessMessage::Create(property_change_);
      CefRefPtr<CefListValue> list = message->GetArgumentList();
      list->SetString(0, arguments[0]->GetValue(prop_name_)->GetStringValue());
      CefRefPtr<CefV8Value> value = arguments[0]->GetValue(value_);
      if (value->IsInt()) {
        list->SetInt(1, value->GetIntValue());
      } else if (value->IsString()) {
        list->SetString(1, value->GetStringValue());
      }
    }
    CefV8Context::GetCurrentContext()->GetFrame()->SendProcessMessage(
        PID_BROWSER, message);
    return true;
  }

 private:
  const CefString auto_size_{"cef_apply_auto_size"};
  const CefString property_change_{"cef_notify_on_property_change"};
  const CefString prop_name_{"propName"};
  const CefString value_{"value"};
  IMPLEMENT_REFCOUNTING(DirectHandler);
};

// Puts the direct handler's functions on every new global, beside the
// bridge (the engine's own baselines come from libcef.so's test interface).
class BaselineDelegate : public RendererDelegate {
 public:
  void OnContextCreated(CefRefPtr<CefBrowser>, CefRefPtr<CefFrame>,
                        CefRefPtr<CefV8Context> context) override {
    context->Enter();
    CefRefPtr<CefV8Handler> direct = new DirectHandler();
    for (const char* name : {"direct_auto_size", "direct_property"}) {
      context->GetGlobal()->SetValue(name,
                                     CefV8Value::CreateFunction(name, direct),
                                     V8_PROPERTY_ATTRIBUTE_NONE);
    }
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
function autoSizeDirect(n) { for (let i = 0; i < n; i++) direct_auto_size(1, 2, 3, 4); }
function propertyDirect(n) {
  for (let i = 0; i < n; i++) direct_property({propName: "p", value: 3});
}
const longString = "0123456789abcdef".repeat(1 << 16);
function longBridge(n) {
  for (let i = 0; i < n; i++) cef_notify_on_property_change({propName: "p", value: longString});
}
function longDirect(n) {
  for (let i = 0; i < n; i++) direct_property({propName: "p", value: longString});
}
function longRead(n) { for (let i = 0; i < n; i++) read_string_once(longString); }
)";
static_assert(16 * (1 << 16) == kLongStringLength);

// One renderer process with one page for the whole program: SpiderMonkey
// allows one engine per thread, and every benchmark runs on the main thread.
struct Page {
  Page() : renderer(MakeApp()) {
    std::u16string exception;
    loaded = renderer.started() &&
             renderer.OpenPage(kBrowser, kMainFrame, "https://page.test/") &&
             renderer.DefineEngineNatives(kMainFrame) &&
             renderer.Run(kMainFrame, kPage, "page.js", &exception);
  }
  static CefRefPtr<RendererApp> MakeApp() {
    RendererDelegateSet delegates;
    AddRendererDelegates(delegates);
    delegates.insert(new BaselineDelegate());
    return RendererApp::CreateForTesting(std::move(delegates));
  }

  cef_standin::LibcefRenderer renderer;
  bool loaded = false;
};

Page& ThePage() {
  static Page* page = new Page();
  return *page;
}

// Runs `function`(calls) once; `sends` says whether each call must reach
// the sink. False, with why, when the script failed or sent otherwise.
bool RunOnce(const char* function, bool sends, int calls, std::string* error) {
  Page& page = ThePage();
  if (!page.loaded) {
    *error = "the benchmark page did not load";
    return false;
  }
  const std::u16string code =
      CefString(std::string(function) + "(" + std::to_string(calls) + ")")
          .ToString16();
  const int64_t before = page.renderer.messages_sent();
  std::u16string exception;
  if (!page.renderer.Run(kMainFrame, code, "loop.js", &exception)) {
    *error = CefString(exception).ToString();
    return false;
  }
  const int64_t sent = page.renderer.messages_sent() - before;
  if (sent != (sends ? calls : 0)) {
    *error =
        std::string(function) + " sent " + std::to_string(sent) + " messages";
    return false;
  }
  return true;
}

// Runs `function`(calls) once per iteration, counting the page faults per
// call beside the time.
void RunLoop(benchmark::State& state, const char* function, bool sends,
             int calls_per_run = kCallsPerRun) {
  const int calls = SmokeRun() ? kSmokeCallsPerRun : calls_per_run;
  std::string error;
  long faults = 0;
  for (auto _ : state) {
    const long faults_before = PageFaults();
    if (!RunOnce(function, sends, calls, &error)) return Fail(state, error);
    faults += PageFaults() - faults_before;
  }
  const double items = static_cast<double>(state.iterations()) * calls;
  state.SetItemsProcessed(state.iterations() * calls);
  state.counters["faults_per_call"] = static_cast<double>(faults) / items;
}

// The loops as counted workloads (bench/unit_costs.py), by the names of
// their script functions.
void RegisterWorkloads() {
  struct Loop {
    const char* function;
    bool sends;
  };
  static constexpr Loop kLoops[] = {
      {"autoSize", true},   {"autoSizeDirect", true}, {"autoSizeNative", false},
      {"property", true},   {"propertyDirect", true}, {"propertyNative", false},
      {"longBridge", true}, {"longDirect", true},     {"longRead", false},
  };
  for (const Loop& loop : kLoops) {
    RegisterCountedWorkload(loop.function, [loop](int units, std::string* e) {
      return RunOnce(loop.function, loop.sends, units, e);
    });
  }
}

void BM_AutoSize_Bridge(benchmark::State& s) { RunLoop(s, "autoSize", true); }
void BM_AutoSize_EmptyNative(benchmark::State& s) {
  RunLoop(s, "autoSizeNative", false);
}
void BM_AutoSize_Direct(benchmark::State& s) {
  RunLoop(s, "autoSizeDirect", true);
}
void BM_Property_Bridge(benchmark::State& s) { RunLoop(s, "property", true); }
void BM_Property_EmptyNative(benchmark::State& s) {
  RunLoop(s, "propertyNative", false);
}
void BM_Property_Direct(benchmark::State& s) {
  RunLoop(s, "propertyDirect", true);
}
void BM_LongString_Bridge(benchmark::State& s) {
  RunLoop(s, "longBridge", true, kLongStringCallsPerRun);
}
void BM_LongString_Direct(benchmark::State& s) {
  RunLoop(s, "longDirect", true, kLongStringCallsPerRun);
}
void BM_LongString_OneRead(benchmark::State& s) {
  RunLoop(s, "longRead", false, kLongStringCallsPerRun);
}

BENCHMARK(BM_AutoSize_Bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSize_EmptyNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_AutoSize_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property_Bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property_EmptyNative)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_Property_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongString_Bridge)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongString_Direct)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_LongString_OneRead)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace bench
}  // namespace pellucid

int main(int argc, char** argv) {
  pellucid::bench::RegisterWorkloads();
  return pellucid::bench::RunBenchmarks(argc, argv);
}
