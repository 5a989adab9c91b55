// Start-up and memory of the real executable against the least that could
// do the same:
//
//   Startup_Renderer       launch with --type=renderer until the first
//                          script context is ready (the simulated browser
//                          process creates a browser, its main frame and
//                          the frame's context, and the renderer says it is
//                          idle)
//   Startup_BareEngine     launch of a program that starts the same engine
//                          and creates one global, until it says so
//   Startup_NoTypeSwitch   the whole process started without a type switch:
//                          launch to exit
//   Startup_EmptyStatic    the same for an empty statically linked program
//   Startup_EmptyLinked    the same for an empty program linked against the
//                          script engine's shared library, as the
//                          executable is
//   Memory_Renderer        resident memory of a renderer with one page,
//                          and what each further frame's context adds
//   Memory_BareEngine      the same for the bare engine program with one
//                          global, and per further global
//
// Times are per launch (manual time); memory is reported in counters, in
// KiB.
#include <unistd.h>

#include <string>

#include "bench_support.h"
#include "host/browser_process.h"

namespace pellucid {
namespace bench {
namespace {

using cef_standin::host::LaunchOptions;
using cef_standin::host::BrowserProcess;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 1;
// The descriptor on which the bare engine program says it is ready.
constexpr int kReadyFd = 3;

int ExtraFrames() { return SmokeRun() ? 1 : 20; }

constexpr char16_t kOnePage[] =
    u"cef_notify_is_ready();\n"
    u"cef_apply_auto_size(800, 600, 0, 0);\n"
    u"cef_notify_on_property_change({propName: 'title', value: 'page'});\n"
    u"cefQuery({request: 'hello', onSuccess: function() {}, "
    u"onFailure: function() {}});\n";

// Starts a renderer and gives it a browser, a main frame and its context.
bool OpenPage(BrowserProcess& host, benchmark::State& state) {
  LaunchOptions options;
  options.executable = kPellucidExe;
  if (!host.Launch(options)) {
    Fail(state, "launch: " + host.error());
    return false;
  }
  host.CreateBrowser(kBrowser);
  host.CreateFrame(kBrowser, kMainFrame, 0, "main", "https://page.test/");
  host.CreateContext(kMainFrame);
  if (!host.WaitUntilIdle()) {
    Fail(state, "first context: " + host.error());
    return false;
  }
  return true;
}

void BM_Startup_Renderer(benchmark::State& state) {
  for (auto _ : state) {
    const int64_t start = NowNs();
    BrowserProcess host;
    if (!OpenPage(host, state)) return;
    state.SetIterationTime(static_cast<double>(NowNs() - start) / 1e9);
    if (host.End(0).code != 0) return Fail(state, "end: " + host.error());
  }
}

// Waits for the one byte that says the program is ready.
bool AwaitReady(Program& program) {
  char ready;
  return program.started() && ReadExactly(program.ready_fd(), &ready, 1);
}

void BM_Startup_BareEngine(benchmark::State& state) {
  for (auto _ : state) {
    const int64_t start = NowNs();
    Program bare(kBareEngineExe, {std::to_string(kReadyFd), "1"}, kReadyFd);
    if (!AwaitReady(bare)) return Fail(state, "the bare engine did not start");
    state.SetIterationTime(static_cast<double>(NowNs() - start) / 1e9);
    close(bare.ready_fd());  // tells it to end
    if (bare.Wait() != 0) return Fail(state, "the bare engine failed");
  }
}

void WholeProcess(benchmark::State& state, const char* path) {
  for (auto _ : state) {
    const int64_t start = NowNs();
    Program program(path, {});
    const int code = program.Wait();
    state.SetIterationTime(static_cast<double>(NowNs() - start) / 1e9);
    if (code != 0) {
      return Fail(state,
                  std::string(path) + " ended with " + std::to_string(code));
    }
  }
}

void BM_Startup_NoTypeSwitch(benchmark::State& state) {
  WholeProcess(state, kPellucidExe);
}

void BM_Startup_EmptyStatic(benchmark::State& state) {
  WholeProcess(state, kEmptyStaticExe);
}

void BM_Startup_EmptyLinked(benchmark::State& state) {
  WholeProcess(state, kEmptyLinkedExe);
}

void BM_Memory_Renderer(benchmark::State& state) {
  const int extra = ExtraFrames();
  for (auto _ : state) {
    BrowserProcess host;
    if (!OpenPage(host, state)) return;
    host.RunScript(kMainFrame, kOnePage, "page.js");
    if (!host.WaitUntilIdle()) return Fail(state, "page: " + host.error());
    const long one_page = ResidentKib(host.pid());
    for (int i = 0; i < extra; ++i) {
      const int64_t frame = kMainFrame + 1 + i;
      host.CreateFrame(kBrowser, frame, kMainFrame,
                       "child" + std::to_string(i + 1),
                       "https://page.test/child");
      host.CreateContext(frame);
      host.RunScript(frame, kOnePage, "page.js");
    }
    if (!host.WaitUntilIdle()) return Fail(state, "frames: " + host.error());
    const long with_frames = ResidentKib(host.pid());
    if (host.End(0).code != 0) return Fail(state, "end: " + host.error());
    if (one_page <= 0 || with_frames <= 0)
      return Fail(state, "no resident set");
    state.counters["rss_kib"] = static_cast<double>(one_page);
    state.counters["per_context_kib"] =
        static_cast<double>(with_frames - one_page) / extra;
  }
}

// The bare engine's resident set with `globals` globals.
long BareResident(int globals) {
  Program bare(kBareEngineExe,
               {std::to_string(kReadyFd), std::to_string(globals)}, kReadyFd);
  if (!AwaitReady(bare)) return -1;
  const long resident = ResidentKib(bare.pid());
  close(bare.ready_fd());
  return bare.Wait() == 0 ? resident : -1;
}

void BM_Memory_BareEngine(benchmark::State& state) {
  const int extra = ExtraFrames();
  for (auto _ : state) {
    const long one = BareResident(1);
    const long more = BareResident(1 + extra);
    if (one <= 0 || more <= 0) return Fail(state, "the bare engine failed");
    state.counters["rss_kib"] = static_cast<double>(one);
    state.counters["per_context_kib"] = static_cast<double>(more - one) / extra;
  }
}

BENCHMARK(BM_Startup_Renderer)->Unit(benchmark::kMillisecond)->UseManualTime();
BENCHMARK(BM_Startup_BareEngine)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Startup_NoTypeSwitch)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Startup_EmptyStatic)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Startup_EmptyLinked)
    ->Unit(benchmark::kMillisecond)
    ->UseManualTime();
BENCHMARK(BM_Memory_Renderer)->Iterations(1);
BENCHMARK(BM_Memory_BareEngine)->Iterations(1);

// Start-ups as counted workloads (bench/unit_costs.py counts each child's
// whole run): a renderer that opens a page, runs the one-page script and
// ends, and the bare engine program that starts and ends.
void RegisterWorkloads() {
  RegisterCountedWorkload("renderer", [](int, std::string* error) {
    BrowserProcess host;
    LaunchOptions options;
    options.executable = kPellucidExe;
    if (!host.Launch(options)) {
      *error = "launch: " + host.error();
      return false;
    }
    host.CreateBrowser(kBrowser);
    host.CreateFrame(kBrowser, kMainFrame, 0, "main", "https://page.test/");
    host.CreateContext(kMainFrame);
    host.RunScript(kMainFrame, kOnePage, "page.js");
    if (!host.WaitUntilIdle() || host.End(0).code != 0) {
      *error = "page: " + host.error();
      return false;
    }
    return true;
  });
  RegisterCountedWorkload("bare", [](int, std::string* error) {
    Program bare(kBareEngineExe, {std::to_string(kReadyFd), "1"}, kReadyFd);
    if (!AwaitReady(bare)) {
      *error = "the bare engine did not start";
      return false;
    }
    close(bare.ready_fd());
    return bare.Wait() == 0;
  });
}

}  // namespace
}  // namespace bench
}  // namespace pellucid

int main(int argc, char** argv) {
  pellucid::bench::RegisterWorkloads();
  return pellucid::bench::RunBenchmarks(argc, argv);
}
