// pellucid-soak: a long run of one renderer process, to see whether memory
// stays flat. It creates and releases script contexts (reloads of the main
// frame, child frames that come and go, a second browser now and then),
// makes bridge calls of all six functions from each, answers cefQuery
// round trips, and prints the resident memory at the start, after warm-up,
// in the middle and at the end. Not a test: it asserts nothing about the
// figures, it prints them (and fails only if a message goes astray).
//
//   pellucid-soak [--contexts=N] [--calls-per-context=N]
//
// Defaults: 100000 contexts and 10 calls in each, a million bridge calls.
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <string>

#include "app/renderer_app.h"
#include "include/cef_process_message.h"
#include "runtime/renderer/renderer_process.h"

namespace {

using cef_standin::RendererProcess;

constexpr int kBrowser = 1;
constexpr int kSecondBrowser = 2;
constexpr int64_t kMainFrame = 10;
constexpr int64_t kSecondMainFrame = 20;
constexpr int64_t kFirstChildFrame = 1000;

// Counts what leaves the renderer and checks where it went, keeping
// nothing.
class CountingSink : public cef_standin::BrowserProcessSink {
 public:
  void OnProcessMessageSent(int browser_id, int64_t frame_id,
                            CefProcessId target,
                            CefRefPtr<CefProcessMessage> message) override {
    ++messages;
    if (frame_id != expected_frame) ++misattributed;
    if (message->GetName() == "cefQueryMsg") last_query = message;
  }
  void OnConsoleMessage(int, int64_t, const std::u16string&) override {}
  void OnUncaughtException(int, int64_t, const std::u16string& text) override {
    ++exceptions;
    if (exceptions <= 3)
      std::fprintf(stderr, "soak: uncaught %s\n",
                   CefString(text).ToString().c_str());
  }

  uint64_t messages = 0;
  uint64_t misattributed = 0;
  uint64_t exceptions = 0;
  int64_t expected_frame = 0;
  CefRefPtr<CefProcessMessage> last_query;
};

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

  int exit_code = 0;
  {
    CountingSink sink;
    RendererProcess process(new pellucid::RendererApp(), &sink);
    process.Start();
    process.CreateBrowser(kBrowser);
    process.CreateFrame(kBrowser, kMainFrame, 0, "main",
                        "https://app.example/");
    const std::u16string script =
        PageScript(static_cast<int>(calls_per_context));
    Print("start", 0, 0, ResidentKiB(), seconds());

    // A tenth of the run warms up the engine's heaps and caches; the
    // figures after it are the ones to compare.
    const long warm_up = total_contexts / 10;
    long contexts = 0;
    long rss_after_warm_up = 0;
    int64_t next_child = kFirstChildFrame;
    auto run_document = [&](int64_t frame) {
      sink.expected_frame = frame;
      const cef_standin::ScriptResult result =
          process.RunScript(frame, script, "soak.js");
      if (!result.ok) {
        std::fprintf(stderr, "soak: script failed: %s\n",
                     CefString(result.exception).ToString().c_str());
        std::exit(1);
      }
      // The host answers the page's query.
      if (sink.last_query) {
        CefRefPtr<CefListValue> query = sink.last_query->GetArgumentList();
        CefRefPtr<CefProcessMessage> answer =
            CefProcessMessage::Create("cefQueryMsg");
        CefRefPtr<CefListValue> args = answer->GetArgumentList();
        args->SetInt(0, query->GetInt(0));
        args->SetInt(1, query->GetInt(1));
        args->SetBool(2, true);
        args->SetString(3, "answer");
        sink.last_query = nullptr;
        process.DeliverProcessMessage(kBrowser, frame, PID_BROWSER, answer);
      }
    };
    while (contexts < total_contexts) {
      switch (contexts % 8) {
        case 3: {
          // A child frame that loads, runs and goes away.
          const int64_t child = next_child++;
          process.CreateFrame(kBrowser, child, kMainFrame, "child",
                              "https://elsewhere.example/");
          process.CreateContext(child);
          run_document(child);
          process.DetachFrame(child);
          break;
        }
        case 7:
          if (contexts % 64 == 7) {
            // A second browser, opened and closed.
            process.CreateBrowser(kSecondBrowser);
            process.CreateFrame(kSecondBrowser, kSecondMainFrame, 0, "main",
                                "https://popup.example/");
            process.CreateContext(kSecondMainFrame);
            run_document(kSecondMainFrame);
            process.DestroyBrowser(kSecondBrowser);
            break;
          }
          [[fallthrough]];
        default:
          // A reload of the main frame.
          process.CreateContext(kMainFrame);
          run_document(kMainFrame);
          break;
      }
      ++contexts;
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
    std::printf("messages %llu, misattributed %llu, uncaught exceptions %llu\n",
                static_cast<unsigned long long>(sink.messages),
                static_cast<unsigned long long>(sink.misattributed),
                static_cast<unsigned long long>(sink.exceptions));
    if (sink.misattributed || sink.exceptions) exit_code = 1;
  }
  Print("torn down", 0, 0, ResidentKiB(), seconds());
  return exit_code;
}
