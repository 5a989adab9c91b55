// pellucid-soak: a long run of one renderer process, to see whether memory
// stays flat. It creates and releases script contexts (reloads of the main
// frame, child frames that come and go, a second browser now and then),
// makes bridge calls of all six functions from each, answers cefQuery
// round trips, and prints the resident memory at the start, after warm-up,
// in the middle and at the end. Not a test: it asserts nothing about the
// figures, it prints them (and fails only if a message goes astray).
//
// The renderer is the product as it ships, on CEF's wrapper, in a renderer
// of libcef.so that it meets only at CEF's C API: libcef.so runs it over a
// socket, as for the simulated browser process, on a thread of this
// process, and this program plays the browser process at the other end.
//
//   pellucid-soak [--contexts=N] [--calls-per-context=N]
//
// Defaults: 100000 contexts and 10 calls in each, a million bridge calls.
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>
#include <thread>

#include "app/renderer_app.h"
#include "include/cef_app.h"
#include "libcef_dll/cpptoc/app_cpptoc.h"
#include "test_api/cef_standin_test.h"
#include "wire/frame_stream.h"
#include "wire/wire_format.h"

namespace {

using cef_standin::wire::Frame;
using cef_standin::wire::FrameDecoder;
using cef_standin::wire::FrameReader;
using cef_standin::wire::FrameType;
using cef_standin::wire::FrameWriter;
using cef_standin::wire::Value;

constexpr int kBrowser = 1;
constexpr int kSecondBrowser = 2;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kSecondMainFrame = 20;
constexpr int64_t kFirstChildFrame = 1000;

[[noreturn]] void Fail(const std::string& what) {
  std::fprintf(stderr, "soak: %s\n", what.c_str());
  std::exit(1);
}

// The browser process's end of the renderer's channel: sends requests and
// reads the reports, counting what leaves the renderer and checking where
// it went, keeping nothing but the last query.
class BrowserEnd {
 public:
  explicit BrowserEnd(int fd) : fd_(fd) {}
  ~BrowserEnd() { close(fd_); }

  // Sends a request; the renderer carries them out in order.
  void Send(Frame request) {
    request.sequence = ++sequence_;
    FrameWriter stream;
    if (!stream.Queue(request)) Fail("a request does not encode");
    while (!stream.empty()) {
      if (stream.WriteSome(fd_) < 0 && errno != EINTR)
        Fail("the renderer closed its channel");
    }
  }

  // Runs `code` in the frame's document and waits for its result, counting
  // the reports that come before it.
  void RunScript(int64_t frame, const std::u16string& code) {
    Frame request;
    request.type = FrameType::kRunScript;
    request.frame_id = frame;
    request.url = "soak.js";
    request.text = code;
    Send(request);
    const Frame result = WaitFor(FrameType::kScriptResult);
    if (!result.flag) {
      Fail("script failed: " + CefString(result.exception).ToString());
    }
  }

  // Waits until the renderer has done everything sent so far.
  void Sync() {
    Frame request;
    request.type = FrameType::kSync;
    Send(request);
    WaitFor(FrameType::kIdle);
  }

  // Ends the renderer, reads what its teardown reported, and waits for it
  // to close the channel.
  void End() {
    Frame request;
    request.type = FrameType::kEnd;
    Send(request);
    shutdown(fd_, SHUT_WR);
    Frame report;
    while (Next(&report)) Count(report);
  }

  uint64_t messages = 0;
  uint64_t misattributed = 0;
  uint64_t exceptions = 0;
  int64_t expected_frame = 0;
  // The arguments of the last query the page made, until it is answered.
  bool has_query = false;
  cef_standin::wire::ListValue last_query;

 private:
  // The next report; false when the renderer closed the channel.
  bool Next(Frame* report) {
    for (;;) {
      std::string error;
      const FrameDecoder::Status status = reader_.Next(report, &error);
      if (status == FrameDecoder::Status::kFrame) return true;
      if (status == FrameDecoder::Status::kError)
        Fail("a broken report: " + error);
      const ssize_t got = reader_.ReadSome(fd_, buffer_, sizeof buffer_);
      if (got == 0) {
        if (reader_.HasPartialFrame()) Fail("a report cut short");
        return false;
      }
      if (got < 0 && errno != EINTR) Fail("the channel broke");
    }
  }

  void Count(const Frame& report) {
    switch (report.type) {
      case FrameType::kProcessMessageSent:
      case FrameType::kSharedMessageSent:
        ++messages;
        if (report.frame_id != expected_frame) ++misattributed;
        if (report.message.name == u"cefQueryMsg") {
          has_query = true;
          last_query = report.message.arguments;
        }
        break;
      case FrameType::kMessageDropped:
        Fail("the renderer dropped a message: " +
             CefString(report.text).ToString());
      case FrameType::kUncaughtException:
        ++exceptions;
        if (exceptions <= 3) {
          std::fprintf(stderr, "soak: uncaught %s\n",
                       CefString(report.text).ToString().c_str());
        }
        break;
      case FrameType::kRequestRefused:
      case FrameType::kRequestFailed:
        Fail("the renderer refused request " +
             std::to_string(report.sequence));
      default:
        break;  // console lines, handled messages, start-up
    }
  }

  // Reads reports until the one of `type` that answers the last request.
  Frame WaitFor(FrameType type) {
    Frame report;
    while (Next(&report)) {
      if (report.type == type && report.sequence == sequence_) return report;
      Count(report);
    }
    Fail("the renderer ended early");
  }

  const int fd_;
  uint32_t sequence_ = 0;
  FrameReader reader_;
  char buffer_[1 << 16];
};

Frame Request(FrameType type, int browser_id, int64_t frame_id) {
  Frame request;
  request.type = type;
  request.browser_id = browser_id;
  request.frame_id = frame_id;
  return request;
}

Frame CreateFrame(int browser_id, int64_t frame_id, int64_t parent,
                  const std::string& name, const std::string& url) {
  Frame request = Request(FrameType::kCreateFrame, browser_id, frame_id);
  request.parent_frame_id = parent;
  request.name = name;
  request.url = url;
  return request;
}

long ResidentKiB() {
  std::ifstream status("/proc/self/status");
  std::string line;
  while (std::getline(status, line)) {
    if (line.rfind("VmRSS:", 0) == 0)
      return std::strtol(line.c_str() + 6, nullptr, 10);
  }
  return -1;
}

// The script each document runs: `calls` bridge calls over all six
// functions, with values of every kind, and one cefQuery.
std::u16string PageScript(int calls) {
  std::string code =
      "var values = [3, 2.5, true, 'text \\uD800', null, {}, -0, 4294967295];"
      "var query = cefQuery({request: 'soak', onSuccess: function (r) {},"
      " onFailure: function (c, m) {}});"
      "for (var i = 0; i < " +
      std::to_string(calls) +
      "; ++i) {"
      "  switch (i % 6) {"
      "    case 0: cef_notify_is_ready(); break;"
      "    case 1: cef_notify_on_property_change({propName: 'p' + i,"
      "                value: values[i % values.length]}); break;"
      "    case 2: cef_execute_command('command ' + i); break;"
      "    case 3: cef_apply_auto_size(i, 600, 0, -i); break;"
      "    case 4: cef_prepare_renderer(); break;"
      "    case 5: cef_check_browser_memory(); break;"
      "  }"
      "}"
      "'ok'";
  return CefString(code).ToString16();
}

void Print(const char* when, long contexts, long calls, long rss_kib,
           double seconds) {
  std::printf("%-10s contexts %7ld  bridge calls %8ld  rss %7ld KiB  %6.1f s\n",
              when, contexts, calls, rss_kib, seconds);
  std::fflush(stdout);
}

long ParseFlag(int argc, char** argv, const char* name, long fallback) {
  const size_t length = std::strlen(name);
  for (int i = 1; i < argc; ++i) {
    if (std::strncmp(argv[i], name, length) == 0 && argv[i][length] == '=')
      return std::strtol(argv[i] + length + 1, nullptr, 10);
  }
  return fallback;
}

}  // namespace

int main(int argc, char** argv) {
  const long total_contexts = ParseFlag(argc, argv, "--contexts", 100000);
  const long calls_per_context =
      ParseFlag(argc, argv, "--calls-per-context", 10);
  if (total_contexts <= 0 || calls_per_context < 0) {
    std::fprintf(
        stderr,
        "usage: pellucid-soak [--contexts=N] [--calls-per-context=N]\n");
    return 2;
  }
  const auto start = std::chrono::steady_clock::now();
  auto seconds = [&] {
    return std::chrono::duration<double>(std::chrono::steady_clock::now() -
                                         start)
        .count();
  };

  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM, 0, sockets) != 0) Fail("socketpair");
  // The renderer, as libcef.so runs one for a browser process: on a thread
  // of its own, which plays CEF's renderer thread, and over the channel,
  // which it owns.
  int renderer_exit_code = -1;
  std::thread renderer([&renderer_exit_code, fd = sockets[1]] {
    renderer_exit_code = cef_standin_test_run_channel_renderer(
        CefAppCppToC::Wrap(new pellucid::RendererApp()), fd);
  });
  int exit_code = 0;
  {
    BrowserEnd browser(sockets[0]);
    browser.Send(Request(FrameType::kCreateBrowser, kBrowser, 0));
    browser.Send(
        CreateFrame(kBrowser, kMainFrame, 0, "main", "https://app.example/"));
    browser.Sync();
    const std::u16string script =
        PageScript(static_cast<int>(calls_per_context));
    Print("start", 0, 0, ResidentKiB(), seconds());

    // A tenth of the run warms up the engine's heaps and caches; the
    // figures after it are the ones to compare.
    const long warm_up = total_contexts / 10;
    long contexts = 0;
    long rss_after_warm_up = 0;
    int64_t next_child = kFirstChildFrame;
    auto run_document = [&](int browser_id, int64_t frame) {
      browser.expected_frame = frame;
      browser.RunScript(frame, script);
      // The host answers the page's query.
      if (browser.has_query) {
        Frame answer = Request(FrameType::kDeliverMessage, browser_id, frame);
        answer.has_frame = true;
        answer.process = cef_standin::wire::kProcessBrowser;
        answer.message.name = u"cefQueryMsg";
        answer.message.arguments = {
            Value::Int(browser.last_query.size() > 0
                           ? browser.last_query[0].int_value
                           : 0),
            Value::Int(browser.last_query.size() > 1
                           ? browser.last_query[1].int_value
                           : 0),
            Value::Bool(true), Value::String(u"answer")};
        browser.has_query = false;
        browser.Send(answer);
      }
    };
    while (contexts < total_contexts) {
      switch (contexts % 8) {
        case 3: {
          // A child frame that loads, runs and goes away.
          const int64_t child = next_child++;
          browser.Send(CreateFrame(kBrowser, child, kMainFrame, "child",
                                   "https://elsewhere.example/"));
          browser.Send(Request(FrameType::kCreateContext, kBrowser, child));
          run_document(kBrowser, child);
          browser.Send(Request(FrameType::kDetachFrame, kBrowser, child));
          break;
        }
        case 7:
          if (contexts % 64 == 7) {
            // A second browser, opened and closed.
            browser.Send(Request(FrameType::kCreateBrowser, kSecondBrowser, 0));
            browser.Send(CreateFrame(kSecondBrowser, kSecondMainFrame, 0,
                                     "main", "https://popup.example/"));
            browser.Send(Request(FrameType::kCreateContext, kSecondBrowser,
                                 kSecondMainFrame));
            run_document(kSecondBrowser, kSecondMainFrame);
            browser.Send(
                Request(FrameType::kDestroyBrowser, kSecondBrowser, 0));
            break;
          }
          [[fallthrough]];
        default:
          // A reload of the main frame.
          browser.Send(Request(FrameType::kCreateContext, kBrowser, kMainFrame));
          run_document(kBrowser, kMainFrame);
          break;
      }
      ++contexts;
      if (contexts == warm_up || contexts == total_contexts / 2 ||
          contexts == total_contexts) {
        // Everything asked for is done before the figure is taken.
        browser.Sync();
      }
      if (contexts == warm_up) {
        rss_after_warm_up = ResidentKiB();
        Print("warmed up", contexts, contexts * calls_per_context,
              rss_after_warm_up, seconds());
      }
      if (contexts == total_contexts / 2)
        Print("middle", contexts, contexts * calls_per_context, ResidentKiB(),
              seconds());
    }
    const long rss_end = ResidentKiB();
    Print("end", contexts, contexts * calls_per_context, rss_end, seconds());
    if (rss_after_warm_up > 0) {
      std::printf("growth after warm-up: %+.1f%%\n",
                  100.0 * (rss_end - rss_after_warm_up) / rss_after_warm_up);
    }
    browser.End();
    std::printf("messages %llu, misattributed %llu, uncaught exceptions %llu\n",
                static_cast<unsigned long long>(browser.messages),
                static_cast<unsigned long long>(browser.misattributed),
                static_cast<unsigned long long>(browser.exceptions));
    if (browser.misattributed || browser.exceptions) exit_code = 1;
  }
  renderer.join();
  if (renderer_exit_code != 0) {
    std::fprintf(stderr, "soak: the renderer ended with %d\n",
                 renderer_exit_code);
    exit_code = 1;
  }
  Print("torn down", 0, 0, ResidentKiB(), seconds());
  return exit_code;
}
