// Messages through the real executable against a raw socket pair.
//
//   Messages_EndToEnd      page script in a renderer started by the
//                          simulated browser process sends kMessages
//                          cef_apply_auto_size messages; timed from the
//                          script request to the last message received and
//                          decoded by the host
//   Messages_HostOnly      the same host, doing all of its work (decode,
//                          convert, record) on the same reports, written by
//                          frame_replay in fixed 64 KiB writes: the host's
//                          share of the end-to-end time
//   Messages_Raw64K        a child process writes the same bytes to a
//                          parent that reads them, in fixed 64 KiB writes
//   Messages_RawSocketPair the same framed bytes (the renderer's report of
//                          each message), one write per message: reported
//   Query_EndToEnd         chained cefQuery round trips: request in, the
//                          host's router answers, onSuccess runs and sends
//                          the next query
//   Query_RawPingPong      a socket-pair ping-pong of the same bytes: the
//                          query report one way, the answer the other
//   Query_NodeIpc          Node's child_process IPC: a parent and a forked
//                          child exchanging the same texts as messages, as
//                          a page author's test tool would
//
//   Messages_DirectHandler the same number of cef_apply_auto_size calls to
//                          the direct handler in-process (bridge_call_bench's
//                          autoSizeDirect workload, served by a
//                          bridge_call_bench started once): the floor of any
//                          implementation on CEF's API, measured beside the
//                          messages end to end so that both rates are taken
//                          under the same load
//
// Every iteration starts a fresh renderer (untimed), so the host's record
// of events never outgrows one run.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/browser_process.h"

namespace pellucid {
namespace bench {
namespace {

using cef_standin::host::LaunchOptions;
using cef_standin::host::QueryAnswer;
using cef_standin::host::QueryRule;
using cef_standin::host::BrowserProcess;
using cef_standin::wire::Frame;
using cef_standin::wire::FrameType;
using cef_standin::wire::Value;

constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 1;
constexpr char kSendLogLibrary[] = SEND_LOG_LIBRARY;
constexpr char kFrameReplayExe[] = FRAME_REPLAY_EXE;
constexpr char kNodeIpcScript[] = NODE_IPC_SCRIPT;
constexpr char kBridgeCallBenchExe[] = BRIDGE_CALL_BENCH_EXE;

std::u16string Digits(int number) {
  const std::string text = std::to_string(number);
  return std::u16string(text.begin(), text.end());
}

int MessageCount() { return SmokeRun() ? 10 : 100000; }
int RoundTripCount() { return SmokeRun() ? 10 : 10000; }

// Where the renderer's send sizes are logged (see send_log.c).
const std::string& SendLogPath() {
  static const std::string* path =
      new std::string("/tmp/pellucid-send-log." + std::to_string(getpid()));
  return *path;
}

uint64_t LoggedSendCount() {
  const int fd = open(SendLogPath().c_str(), O_RDONLY | O_CLOEXEC);
  uint64_t count = 0;
  if (fd >= 0) {
    if (pread(fd, &count, sizeof count, 0) != sizeof count) count = 0;
    close(fd);
  }
  return count;
}

// A renderer with one browser, its main frame and the frame's context.
bool OpenPage(BrowserProcess& host, bool log_sends, std::string* error) {
  LaunchOptions options;
  options.executable = kPellucidExe;
  if (log_sends) {
    options.environment = {std::string("LD_PRELOAD=") + kSendLogLibrary,
                           "PELLUCID_SEND_LOG=" + SendLogPath()};
  }
  if (!host.Launch(options)) {
    *error = "launch: " + host.error();
    return false;
  }
  host.CreateBrowser(kBrowser);
  host.CreateFrame(kBrowser, kMainFrame, 0, "main", "https://page.test/");
  host.CreateContext(kMainFrame);
  if (!host.WaitUntilIdle()) {
    *error = "page: " + host.error();
    return false;
  }
  return true;
}

bool OpenPage(BrowserProcess& host, benchmark::State& state,
              bool log_sends = false) {
  std::string error;
  if (OpenPage(host, log_sends, &error)) return true;
  Fail(state, error);
  return false;
}

bool EndPage(BrowserProcess& host, std::string* error) {
  const auto status = host.End(0);
  if (!status.exited || status.code != 0) {
    *error = "the sub-process ended with " + std::to_string(status.code) +
             ": " + host.error();
    return false;
  }
  return true;
}

bool EndPage(BrowserProcess& host, benchmark::State& state) {
  std::string error;
  if (EndPage(host, &error)) return true;
  Fail(state, error);
  return false;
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

std::u16string MessagesScript(int count) {
  return u"for (let i = 0; i < " + Digits(count) +
         u"; i++) cef_apply_auto_size(1, 2, 3, 4);";
}

// One run of `count` messages through `host`, from the script request until
// the host has received and recorded the last one; false, with why, when
// they did not all come.
bool SendMessages(BrowserProcess& host, int count, std::string* error) {
  const size_t before = host.events().size();
  host.RunScript(kMainFrame, MessagesScript(count), "messages.js");
  if (!host.WaitUntilIdle()) {
    *error = "run: " + host.error();
    return false;
  }
  const size_t received = host.events().size() - before;
  if (received != static_cast<size_t>(count)) {
    *error = "received " + std::to_string(received) + " messages";
    return false;
  }
  return true;
}

void BM_Messages_EndToEnd(benchmark::State& state) {
  const int count = MessageCount();
  double renderer_cpu = 0;
  uint64_t writes = 0;
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroyed with the timer stopped: it holds every event of the run.
    auto owner = std::make_unique<BrowserProcess>();
    BrowserProcess& host = *owner;
    if (!OpenPage(host, state, /*log_sends=*/true)) return;
    const uint64_t sends_before = LoggedSendCount();
    const double renderer_cpu_before = CpuSeconds(host.pid());
    state.ResumeTiming();
    const bool sent = SendMessages(host, count, &error);
    state.PauseTiming();
    renderer_cpu += CpuSeconds(host.pid()) - renderer_cpu_before;
    if (!sent) return Fail(state, error);
    writes += LoggedSendCount() - sends_before;
    if (!EndPage(host, state)) return;
    owner.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["renderer_cpu_s"] = renderer_cpu / state.iterations();
  state.counters["writes"] =
      static_cast<double>(writes) / static_cast<double>(state.iterations());
}

// The direct handler runs in a renderer of libcef.so's, whose client side
// (CEF's wrapper) cannot share a process with the simulated browser
// process's classes: bridge_call_bench serves its loop. One server for the
// program, whose first loop (the page's load, the engine's first
// compilations, its heap's growth) is untimed, so that its page is as warm
// as in bridge_call_bench's own run.
void BM_Messages_DirectHandler(benchmark::State& state) {
  const int count = MessageCount();
  std::string error;
  static WorkloadServer* server = nullptr;
  if (server == nullptr) {
    server = new WorkloadServer(kBridgeCallBenchExe, "autoSizeDirect");
    if (!server->Run(count, &error)) return Fail(state, error);
  }
  for (auto _ : state) {
    if (!server->Run(count, &error)) return Fail(state, error);
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// A host whose sub-process is frame_replay, writing `count` reports per
// script request.
bool OpenReplay(BrowserProcess& host, int count, std::string* error) {
  LaunchOptions options;
  options.executable = kFrameReplayExe;
  options.process_type.reset();
  options.extra_arguments = {"--messages=" + std::to_string(count)};
  if (!host.Launch(options)) {
    *error = "launch: " + host.error();
    return false;
  }
  // The browser and frame its reports come from, as the host knows them.
  host.CreateBrowser(kBrowser);
  host.CreateFrame(kBrowser, kMainFrame, 0, "main", "https://bench.test/");
  return true;
}

void BM_Messages_HostOnly(benchmark::State& state) {
  const int count = MessageCount();
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    auto owner = std::make_unique<BrowserProcess>();
    BrowserProcess& host = *owner;
    if (!OpenReplay(host, count, &error) || !host.WaitUntilIdle()) {
      return Fail(state, error.empty() ? host.error() : error);
    }
    state.ResumeTiming();
    const bool sent = SendMessages(host, count, &error);
    state.PauseTiming();
    if (!sent) return Fail(state, error);
    if (!EndPage(host, state)) return;
    owner.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
}

// Moves `total` bytes of back-to-back reports from a child to this process
// in writes of `write_size` bytes, the parent reading 64 KiB at a time as
// the host does; false when a side stopped early.
bool MoveBytes(size_t total, size_t write_size, benchmark::State& state) {
  const std::string frame = AutoSizeReport();
  std::string source;
  while (source.size() < total) source += frame;
  std::vector<char> buffer(64 * 1024);
  state.PauseTiming();
  SocketPeer writer([&](int fd) {
    char go;
    if (!ReadExactly(fd, &go, 1)) return false;
    for (size_t at = 0; at < total; at += write_size) {
      if (!WriteAll(fd, source.data() + at, std::min(write_size, total - at)))
        return false;
    }
    return true;
  });
  if (!writer.ok()) return false;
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
  const bool ok = received == total && writer.Finish();
  state.ResumeTiming();
  return ok;
}

void BM_Messages_Raw64K(benchmark::State& state) {
  const int count = MessageCount();
  const size_t total = AutoSizeReport().size() * static_cast<size_t>(count);
  for (auto _ : state) {
    if (!MoveBytes(total, 64 * 1024, state))
      return Fail(state, "the raw writer stopped early");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

void BM_Messages_RawSocketPair(benchmark::State& state) {
  const int count = MessageCount();
  const size_t frame_size = AutoSizeReport().size();
  for (auto _ : state) {
    if (!MoveBytes(frame_size * static_cast<size_t>(count), frame_size, state))
      return Fail(state, "the raw writer stopped early");
  }
  state.SetItemsProcessed(state.iterations() * count);
}

std::u16string QueriesScript(int count) {
  return u"let left = " + Digits(count) +
         u";\n"
         u"function next() {\n"
         u"  cefQuery({request: 'ping',\n"
         u"            onSuccess: function(response) { if (--left > 0) next(); "
         u"else cef_notify_is_ready(); },\n"
         u"            onFailure: function(code, message) {}});\n"
         u"}\n"
         u"next();";
}

// A page whose host answers every "ping" query with "pong".
bool OpenQueryPage(BrowserProcess& host, std::string* error) {
  host.router().AddRule(
      QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
  return OpenPage(host, /*log_sends=*/false, error);
}

// `count` chained round trips, until the last callback's message has come.
bool RunQueries(BrowserProcess& host, int count, std::string* error) {
  const size_t before = host.events().size();
  host.RunScript(kMainFrame, QueriesScript(count), "queries.js");
  // The host answers each query as it arrives; the last callback's message
  // says the chain is done.
  if (!host.WaitForEvents(before + count + 1)) {
    *error = "run: " + host.error();
    return false;
  }
  // Each round trip is one query; the last callback says it is done.
  const auto& events = host.events();
  const size_t received = events.size() - before;
  if (received != static_cast<size_t>(count) + 1 ||
      events.back().message.name != u"cef_notify_is_ready") {
    *error = "received " + std::to_string(received) + " messages";
    return false;
  }
  return true;
}

void BM_Query_EndToEnd(benchmark::State& state) {
  const int count = RoundTripCount();
  double renderer_cpu = 0;
  std::string error;
  for (auto _ : state) {
    state.PauseTiming();
    // Destroyed with the timer stopped: it holds every event of the run.
    auto owner = std::make_unique<BrowserProcess>();
    BrowserProcess& host = *owner;
    if (!OpenQueryPage(host, &error)) return Fail(state, error);
    const double renderer_cpu_before = CpuSeconds(host.pid());
    state.ResumeTiming();
    const bool done = RunQueries(host, count, &error);
    state.PauseTiming();
    renderer_cpu += CpuSeconds(host.pid()) - renderer_cpu_before;
    if (!done) return Fail(state, error);
    if (!EndPage(host, state)) return;
    owner.reset();
    state.ResumeTiming();
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["renderer_cpu_s"] = renderer_cpu / state.iterations();
}

void BM_Query_NodeIpc(benchmark::State& state) {
  const int count = RoundTripCount();
  const std::string command = "node " + std::string(kNodeIpcScript) + " " +
                              std::to_string(count);
  for (auto _ : state) {
    FILE* node = popen(command.c_str(), "r");
    char line[64] = {};
    const bool read = node && std::fgets(line, sizeof line, node);
    const int status = node ? pclose(node) : -1;
    const double ns = read ? std::atof(line) : 0;
    if (status != 0 || ns <= 0) return Fail(state, "node: " + command);
    state.SetIterationTime(ns / 1e9);
  }
  state.SetItemsProcessed(state.iterations() * count);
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
BENCHMARK(BM_Messages_DirectHandler)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Messages_HostOnly)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_Raw64K)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_RawSocketPair)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Query_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query_RawPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query_NodeIpc)->Unit(benchmark::kMillisecond)->UseManualTime();

// The end-to-end runs as counted workloads (bench/unit_costs.py): one
// renderer (or frame_replay) each, `units` messages or round trips.
void RegisterWorkloads() {
  RegisterCountedWorkload("messages", [](int units, std::string* error) {
    BrowserProcess host;
    return OpenPage(host, /*log_sends=*/false, error) &&
           SendMessages(host, units, error) && EndPage(host, error);
  });
  RegisterCountedWorkload("hostOnly", [](int units, std::string* error) {
    BrowserProcess host;
    return OpenReplay(host, units, error) &&
           SendMessages(host, units, error) && EndPage(host, error);
  });
  RegisterCountedWorkload("queries", [](int units, std::string* error) {
    BrowserProcess host;
    return OpenQueryPage(host, error) && RunQueries(host, units, error) &&
           EndPage(host, error);
  });
}

}  // namespace
}  // namespace bench
}  // namespace pellucid

int main(int argc, char** argv) {
  pellucid::bench::RegisterWorkloads();
  const int result = pellucid::bench::RunBenchmarks(argc, argv);
  unlink(pellucid::bench::SendLogPath().c_str());
  return result;
}
