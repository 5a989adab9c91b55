// Messages through the real executable against a raw socket pair.
//
//   Messages_EndToEnd      page script in a renderer started by the
//                          simulated browser process sends kMessages
//                          cef_apply_auto_size messages; timed from the
//                          script request to the last message received and
//                          decoded by the host
//   Messages_RawSocketPair a child process writes the same framed bytes
//                          (the renderer's report of each message), one
//                          write per message, to a parent that reads them
//   Query_EndToEnd         chained cefQuery round trips: request in, the
//                          host's router answers, onSuccess runs and sends
//                          the next query
//   Query_RawPingPong      a socket-pair ping-pong of the same bytes: the
//                          query report one way, the answer the other
//
// Every iteration starts a fresh renderer (untimed), so the host's record
// of events never outgrows one run.
#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/sub_process_host.h"

namespace pellucid {
namespace bench {
namespace {

using cef_standin::browser::LaunchOptions;
using cef_standin::browser::QueryAnswer;
using cef_standin::browser::QueryRule;
using cef_standin::browser::SubProcessHost;
using cef_standin::channel::Frame;
using cef_standin::channel::FrameType;
using cef_standin::channel::Value;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 1;

std::u16string Digits(int number) {
  const std::string text = std::to_string(number);
  return std::u16string(text.begin(), text.end());
}

int MessageCount() { return SmokeRun() ? 10 : 100000; }
int RoundTripCount() { return SmokeRun() ? 10 : 10000; }

// A renderer with one browser, its main frame and the frame's context.
bool OpenPage(SubProcessHost& host, benchmark::State& state) {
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
    Fail(state, "page: " + host.error());
    return false;
  }
  return true;
}

bool EndPage(SubProcessHost& host, benchmark::State& state) {
  const auto status = host.End(0);
  if (!status.exited || status.code != 0) {
    Fail(state, "the renderer ended with " + std::to_string(status.code) +
                    ": " + host.error());
    return false;
  }
  return true;
}

// What the renderer reports for one cef_apply_auto_size(1, 2, 3, 4).
std::string AutoSizeReport() {
  Frame frame;
  frame.type = FrameType::kProcessMessageSent;
  frame.browser_id = kBrowser;
  frame.frame_id = kMainFrame;
  frame.message.name = u"cef_apply_auto_size";
  frame.message.arguments = {Value::Int(1), Value::Int(2), Value::Int(3),
                             Value::Int(4)};
  return EncodedFrame(frame);
}

// The query report and the answer of one cefQuery round trip, as the channel
// carries them.
std::string QueryReport() {
  Frame frame;
  frame.type = FrameType::kProcessMessageSent;
  frame.browser_id = kBrowser;
  frame.frame_id = kMainFrame;
  frame.message.name = u"cefQueryMsg";
  frame.message.arguments = {Value::Int(1), Value::Int(1),
                             Value::String(u"ping"), Value::Bool(false)};
  return EncodedFrame(frame);
}

std::string QueryAnswerRequest() {
  Frame frame;
  frame.type = FrameType::kDeliverMessage;
  frame.sequence = 1;
  frame.browser_id = kBrowser;
  frame.has_frame = true;
  frame.frame_id = kMainFrame;
  frame.message.name = u"cefQueryMsg";
  frame.message.arguments = {Value::Int(1), Value::Int(1), Value::Bool(true),
                             Value::String(u"pong")};
  return EncodedFrame(frame);
}

void BM_Messages_EndToEnd(benchmark::State& state) {
  const int count = MessageCount();
  const std::u16string script = u"for (let i = 0; i < " + Digits(count) +
                                u"; i++) cef_apply_auto_size(1, 2, 3, 4);";
  double renderer_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroyed with the timer stopped: it holds every event of the run.
    auto owner = std::make_unique<SubProcessHost>();
    SubProcessHost& host = *owner;
    if (!OpenPage(host, state)) return;
    const size_t before = host.events().size();
    const double renderer_cpu_before = CpuSeconds(host.pid());
    state.ResumeTiming();
    host.RunScript(kMainFrame, script, "messages.js");
    const bool idle = host.WaitUntilIdle();
    state.PauseTiming();
    renderer_cpu += CpuSeconds(host.pid()) - renderer_cpu_before;
    if (!idle) return Fail(state, "run: " + host.error());
    const size_t received = host.events().size() - before;
    if (received != static_cast<size_t>(count)) {
      return Fail(state, "received " + std::to_string(received) + " messages");
    }
    if (!EndPage(host, state)) return;
    owner.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["renderer_cpu_s"] = renderer_cpu / state.iterations();
}

void BM_Messages_RawSocketPair(benchmark::State& state) {
  const int count = MessageCount();
  const std::string frame = AutoSizeReport();
  const size_t total = frame.size() * static_cast<size_t>(count);
  std::vector<char> buffer(64 * 1024);
  for (auto _ : state) {
    state.PauseTiming();
    SocketPeer writer([&](int fd) {
      char go;
      if (!ReadExactly(fd, &go, 1)) return false;
      for (int i = 0; i < count; ++i) {
        if (!WriteAll(fd, frame.data(), frame.size())) return false;
      }
      return true;
    });
    if (!writer.ok()) return Fail(state, "no socket pair");
    state.ResumeTiming();
    const char go = 1;
    WriteAll(writer.fd(), &go, 1);
    size_t received = 0;
    while (received < total) {
      const ssize_t got = read(writer.fd(), buffer.data(), buffer.size());
      if (got <= 0) break;
      received += static_cast<size_t>(got);
    }
    state.PauseTiming();
    if (received != total || !writer.Finish())
      return Fail(state, "the raw writer stopped early");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Query_EndToEnd(benchmark::State& state) {
  const int count = RoundTripCount();
  const std::u16string script =
      u"let left = " + Digits(count) +
      u";\n"
      u"function next() {\n"
      u"  cefQuery({request: 'ping',\n"
      u"            onSuccess: function(response) { if (--left > 0) next(); "
      u"else cef_notify_is_ready(); },\n"
      u"            onFailure: function(code, message) {}});\n"
      u"}\n"
      u"next();";
  double renderer_cpu = 0;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroyed with the timer stopped: it holds every event of the run.
    auto owner = std::make_unique<SubProcessHost>();
    SubProcessHost& host = *owner;
    host.router().AddRule(
        QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
    if (!OpenPage(host, state)) return;
    const size_t before = host.events().size();
    const double renderer_cpu_before = CpuSeconds(host.pid());
    state.ResumeTiming();
    host.RunScript(kMainFrame, script, "queries.js");
    // The host answers each query as it arrives; the last callback's
    // message says the chain is done.
    const bool idle = host.WaitForEvents(before + count + 1);
    state.PauseTiming();
    renderer_cpu += CpuSeconds(host.pid()) - renderer_cpu_before;
    if (!idle) return Fail(state, "run: " + host.error());
    // Each round trip is one query; the last callback says it is done.
    const auto& events = host.events();
    const size_t received = events.size() - before;
    if (received != static_cast<size_t>(count) + 1 ||
        events.back().message.name != u"cef_notify_is_ready") {
      return Fail(state, "received " + std::to_string(received) + " messages");
    }
    if (!EndPage(host, state)) return;
    owner.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["renderer_cpu_s"] = renderer_cpu / state.iterations();
}

void BM_Query_RawPingPong(benchmark::State& state) {
  const int count = RoundTripCount();
  const std::string query = QueryReport();
  const std::string answer = QueryAnswerRequest();
  for (auto _ : state) {
    state.PauseTiming();
    // The child plays the renderer: it sends a query and waits for its
    // answer, `count` times.
    SocketPeer renderer([&](int fd) {
      std::string received(answer.size(), '\0');
      char go;
      if (!ReadExactly(fd, &go, 1)) return false;
      for (int i = 0; i < count; ++i) {
        if (!WriteAll(fd, query.data(), query.size()) ||
            !ReadExactly(fd, &received[0], received.size())) {
          return false;
        }
      }
      return true;
    });
    if (!renderer.ok()) return Fail(state, "no socket pair");
    std::string received(query.size(), '\0');
    state.ResumeTiming();
    const char go = 1;
    bool ok = WriteAll(renderer.fd(), &go, 1);
    for (int i = 0; ok && i < count; ++i) {
      ok = ReadExactly(renderer.fd(), &received[0], received.size()) &&
           WriteAll(renderer.fd(), answer.data(), answer.size());
    }
    state.PauseTiming();
    if (!ok || !renderer.Finish())
      return Fail(state, "the raw ping-pong stopped early");
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

BENCHMARK(BM_Messages_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_RawSocketPair)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Query_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query_RawPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
}  // namespace pellucid

int main(int argc, char** argv) {
  return pellucid::bench::RunBenchmarks(argc, argv);
}
