// Messages through the real executable against a raw socket pair.
//
//   Messages_EndToEnd      page script in a renderer started by the
//                          simulated browser process sends kMessages
//                          cef_apply_auto_size messages; timed from the
//                          script request to the last message received and
//                          decoded by the host
//   Messages_RawBatched    a child process writes the same bytes to a
//                          parent that reads them, in the same writes as
//                          the renderer's channel made in this program's
//                          latest end-to-end run (their sizes are logged
//                          by send_log, preloaded into the renderer)
//   Messages_RawSocketPair the same framed bytes (the renderer's report of
//                          each message), one write per message: reported
//   Query_EndToEnd         chained cefQuery round trips: request in, the
//                          host's router answers, onSuccess runs and sends
//                          the next query
//   Query_RawPingPong      a socket-pair ping-pong of the same bytes: the
//                          query report one way, the answer the other
//
// Every iteration starts a fresh renderer (untimed), so the host's record
// of events never outgrows one run.
#include <fcntl.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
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
constexpr char kSendLogLibrary[] = SEND_LOG_LIBRARY;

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

// The sizes of the renderer's sends from the `from`th on.
std::vector<uint32_t> LoggedSends(uint64_t from) {
  std::vector<uint32_t> sizes;
  const int fd = open(SendLogPath().c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return sizes;
  uint64_t count = 0;
  if (pread(fd, &count, sizeof count, 0) == sizeof count && count > from) {
    sizes.resize(count - from);
    const ssize_t bytes = static_cast<ssize_t>(sizes.size() * sizeof(uint32_t));
    if (pread(fd, sizes.data(), sizes.size() * sizeof(uint32_t),
              static_cast<off_t>(sizeof count + from * sizeof(uint32_t))) !=
        bytes) {
      sizes.clear();
    }
  }
  close(fd);
  return sizes;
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
bool OpenPage(SubProcessHost& host, benchmark::State& state,
              bool log_sends = false) {
  LaunchOptions options;
  options.executable = kPellucidExe;
  if (log_sends) {
    options.environment = {std::string("LD_PRELOAD=") + kSendLogLibrary,
                           "PELLUCID_SEND_LOG=" + SendLogPath()};
  }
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

// The sizes of the channel's writes in the latest end-to-end run.
std::vector<uint32_t>& ChannelWrites() {
  static auto* writes = new std::vector<uint32_t>();
  return *writes;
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
    if (!OpenPage(host, state, /*log_sends=*/true)) return;
    const size_t before = host.events().size();
    const uint64_t sends_before = LoggedSendCount();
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
    ChannelWrites() = LoggedSends(sends_before);
    if (ChannelWrites().empty())
      return Fail(state, "the renderer's writes were not logged");
    if (!EndPage(host, state)) return;
    owner.reset();
    state.ResumeTiming();
  }
  uint64_t bytes = 0;
  for (const uint32_t size : ChannelWrites()) bytes += size;
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["renderer_cpu_s"] = renderer_cpu / state.iterations();
  state.counters["writes"] = static_cast<double>(ChannelWrites().size());
  state.counters["bytes_per_write"] =
      static_cast<double>(bytes) / static_cast<double>(ChannelWrites().size());
}

// Moves the bytes of `writes` from a child to this process in those writes,
// the parent reading as the host does; false when a side stopped early.
bool MoveInWrites(const std::vector<uint32_t>& writes,
                  benchmark::State& state) {
  uint64_t total = 0;
  uint32_t largest = 0;
  for (const uint32_t size : writes) {
    total += size;
    if (size > largest) largest = size;
  }
  const std::string frame = AutoSizeReport();
  std::string source;
  while (source.size() < largest) source += frame;
  std::vector<char> buffer(64 * 1024);
  state.PauseTiming();
  SocketPeer writer([&](int fd) {
    char go;
    if (!ReadExactly(fd, &go, 1)) return false;
    for (const uint32_t size : writes) {
      if (!WriteAll(fd, source.data(), size)) return false;
    }
    return true;
  });
  if (!writer.ok()) return false;
  state.ResumeTiming();
  const char go = 1;
  WriteAll(writer.fd(), &go, 1);
  uint64_t received = 0;
  while (received < total) {
    const ssize_t got = read(writer.fd(), buffer.data(), buffer.size());
    if (got <= 0) break;
    received += static_cast<uint64_t>(got);
  }
  state.PauseTiming();
  const bool ok = received == total && writer.Finish();
  state.ResumeTiming();
  return ok;
}

void BM_Messages_RawBatched(benchmark::State& state) {
  const int count = MessageCount();
  if (ChannelWrites().empty()) {
    // No end-to-end run yet in this program: one, untimed, for its writes.
    auto host = std::make_unique<SubProcessHost>();
    if (!OpenPage(*host, state, /*log_sends=*/true)) return;
    const uint64_t sends_before = LoggedSendCount();
    host->RunScript(kMainFrame,
                    u"for (let i = 0; i < " + Digits(count) +
                        u"; i++) cef_apply_auto_size(1, 2, 3, 4);",
                    "messages.js");
    if (!host->WaitUntilIdle()) return Fail(state, "run: " + host->error());
    ChannelWrites() = LoggedSends(sends_before);
    if (!EndPage(*host, state)) return;
    if (ChannelWrites().empty())
      return Fail(state, "the renderer's writes were not logged");
  }
  const std::vector<uint32_t> writes = ChannelWrites();
  for (auto _ : state) {
    if (!MoveInWrites(writes, state))
      return Fail(state, "the raw writer stopped early");
  }
  state.SetItemsProcessed(state.iterations() * count);
  state.counters["writes"] = static_cast<double>(writes.size());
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
BENCHMARK(BM_Messages_RawBatched)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Messages_RawSocketPair)
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();
BENCHMARK(BM_Query_EndToEnd)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_Query_RawPingPong)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace bench
}  // namespace pellucid

int main(int argc, char** argv) {
  const int result = pellucid::bench::RunBenchmarks(argc, argv);
  unlink(pellucid::bench::SendLogPath().c_str());
  return result;
}
