// The scaling tables of ./run-bench --scaling: time and memory per unit as
// the number of units grows, through the real executable.
//
//   frames per renderer       1 to 2,000 frames with their contexts in one
//                             renderer, each running a small page
//   frames with documents     the same, each frame loading a small HTML
//                             document (and one whose script uses the DOM)
//   message sizes             cef_execute_command with a string of 10 B up
//                             to the channel's frame limit
//   open persistent queries   1 to 10,000 persistent cefQuery calls left
//                             open, and the round trip of a further query
//                             with them open
//   pages per pellucid-host   1 to 1,000 pages in one run, and a suite of
//                             200 one-page runs (what a page author's CI
//                             pays)
//
// Prints the tables as Markdown on stdout; a point that fails is a row that
// says so, and the program then exits with 1. Not a Google Benchmark
// program: each point is one measurement, and the tables show how the cost
// per unit moves, not a ratio.
#include <fcntl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "bench_support.h"
#include "host/browser_process.h"
#include "wire/wire_format.h"

namespace pellucid {
namespace bench {
namespace {

using cef_standin::host::LaunchOptions;
using cef_standin::host::QueryAnswer;
using cef_standin::host::QueryRule;
using cef_standin::host::BrowserProcess;

// Every table gives its renderer one browser and one main frame with these ids. Child frames are
// numbered on from the main frame's id, so the first child is frame 2.
constexpr int kBrowser = 1;
constexpr int64_t kMainFrame = 1;
constexpr char kPellucidHostExe[] = PELLUCID_HOST_EXE;

// Set by FailRow and turned into the exit code by main. A forked child would change only its own
// copy, so the children report failure through their exit status instead.
bool g_failed = false;

// Widens each char to one UTF-16 unit, which is correct for ASCII only. The callers here pass
// decimal numbers to be spliced into script text.
std::u16string U16(const std::string& text) {
  return std::u16string(text.begin(), text.end());
}

double Ms(int64_t ns) { return static_cast<double>(ns) / 1e6; }

// Prints the failure as a row of the table being written and lets the run go on, so that later
// points are still measured. The exit code of the whole program is what remembers it.
void FailRow(const std::string& row, const std::string& why) {
  g_failed = true;
  std::printf("| %s | failed: %s |\n", row.c_str(), why.c_str());
}

// The renderer's peak resident set (VmHWM) in KiB, or -1.
long PeakKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // The number starts after the six characters of the label; atol skips the blanks before it and
    // stops at the unit behind it.
    if (line.rfind("VmHWM:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

// Launches the renderer and gives it a browser with one main frame and its context, then waits for
// idle, so that none of this start-up falls into the times the callers take afterwards. On failure
// it returns false with the failed stage named in `error`.
bool OpenPage(BrowserProcess& host, std::string* error,
              bool report_ring = true) {
  LaunchOptions options;
  options.executable = kPellucidExe;
  // Ten minutes, so that the slow points at the far end of a table are measured rather than cut
  // off.
  options.timeout_ms = 600000;
  options.report_ring = report_ring;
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

constexpr char16_t kSmallPage[] =
    u"cef_notify_is_ready();\n"
    u"cef_notify_on_property_change({propName: 'title', value: 'page'});\n";

// Counts the process messages among all events recorded since launch, so the result is a running
// total over every frame and step, not the count of the latest batch.
size_t MessagesReceived(const BrowserProcess& host) {
  size_t sent = 0;
  for (const auto& event : host.events()) {
    sent += event.kind == cef_standin::host::HostEvent::Kind::kProcessMessage;
  }
  return sent;
}

// Adds child frames of the main frame to `host` in steps up to 2,000, each
// by `add_frame(frame_id, index)`, and prints a row of time and resident
// memory per frame for each step. Each frame's page sends
// `messages_per_frame` messages; a step whose frames sent fewer fails, and
// it stops as soon as a batch of frames falls short (past the renderer's
// script memory each further frame takes a collection of the whole heap).
template <typename AddFrame>
void FrameSteps(BrowserProcess& host, int messages_per_frame,
                AddFrame add_frame) {
  // Frames are added in batches so that a shortfall is noticed after at most 50 more frames. The
  // step from 1000 to 2000 takes 20 batches, and without them would be checked only at its end.
  constexpr int kBatch = 50;
  // The baseline for the first step: the main frame is already there and has run its page, which
  // is why the first row says 1 frame and has no step values.
  long resident = ResidentKib(host.pid());
  std::printf("| 1 | - | - | %ld | - |\n", resident);
  int frames = 1;
  for (const int target : {10, 100, 300, 500, 1000, 2000}) {
    // Times and memory are divided by the frames added in this step, not by the total: going from
    // 10 to 100 divides by 90.
    const int step = target - frames;
    const int64_t start = NowNs();
    size_t complete = 0;
    while (frames < target) {
      for (int i = 0; i < kBatch && frames < target; ++i, ++frames) {
        // With `frames` at 1 the first new id is 2, so ids never collide with the main frame, and
        // they continue across batches and steps.
        add_frame(kMainFrame + frames, frames);
      }
      if (!host.WaitUntilIdle())
        return FailRow(std::to_string(target), host.error());
      // The total includes the main frame's messages, as `frames` includes the main frame. The
      // division rounds down, so a frame that sent only one of its two messages does not count as
      // complete.
      complete = MessagesReceived(host) / messages_per_frame;
      if (complete < static_cast<size_t>(frames)) break;
    }
    const int64_t took = NowNs() - start;
    // Reached both after a full step and after the early break. Either way the step has no valid
    // time per frame, and larger steps would build on the same shortfall, so the table ends here.
    if (complete < static_cast<size_t>(target)) {
      FailRow(std::to_string(target),
              "only " + std::to_string(complete) + " of " +
                  std::to_string(frames) + " frames ran their page");
      break;
    }
    const long now = ResidentKib(host.pid());
    // Nanoseconds divided by 1e3 and by the step give microseconds per frame. The memory column is
    // the growth since the previous row, so it can be negative if the process shrank.
    std::printf("| %d | %.1f | %.0f | %ld | %.0f |\n", target, Ms(took),
                static_cast<double>(took) / 1e3 / step, now,
                static_cast<double>(now - resident) / step);
    // The next step's growth is measured from here, which keeps the memory of earlier frames out
    // of its figure.
    resident = now;
  }
}

constexpr char kFramesHeader[] =
    "| Frames | Step time (ms) | Time per frame in the step (us) | "
    "Resident (KiB) | KiB per frame in the step |\n"
    "|---|---|---|---|---|\n";

// Opens one page, runs the small page in the main frame and lets FrameSteps add children that each
// get a context and run the same script.
void Frames() {
  std::printf(
      "### Frames per renderer\n\n"
      "Child frames of one main frame, each with its context and a small "
      "page (two bridge calls), added in steps; time and resident memory "
      "per frame of each step.\n\n%s",
      kFramesHeader);
  BrowserProcess host;
  std::string error;
  if (!OpenPage(host, &error)) return FailRow("frames", error);
  // The main frame has to send its two messages too, because FrameSteps counts it as frame 1.
  // Without them the first step would see 9 children with 18 messages, 18 / 2 = 9, and fail
  // against its target of 10.
  host.RunScript(kMainFrame, kSmallPage, "page.js");
  if (!host.WaitUntilIdle()) return FailRow("1", host.error());
  // The 2 must match the number of bridge calls in kSmallPage; a change to the script needs the
  // same change here.
  FrameSteps(host, 2, [&](int64_t frame, int index) {
    host.CreateFrame(kBrowser, frame, kMainFrame,
                     "child" + std::to_string(index),
                     "https://page.test/child");
    host.CreateContext(frame);
    host.RunScript(frame, kSmallPage, "page.js");
  });
  host.End(0);
  std::printf("\n");
}

// Small HTML documents, each loaded into a frame of its own: one whose
// script only calls the bridge, and one whose script also reads and changes
// its document.
struct DocumentPage {
  // Completes the sentence "Each frame with ...:" that introduces the document's table.
  const char* name;
  const char* html;
};
// Each script must make exactly two bridge calls, since FrameSteps is told to expect 2 messages
// per frame. In the second document the reported title also depends on the DOM work: "child" plus
// one added list item gives "child1".
constexpr DocumentPage kDocumentPages[] = {
    {"a small document",
     "<!doctype html><title>child</title><p id=text>hello</p>\n"
     "<script>cef_notify_is_ready();\n"
     "cef_notify_on_property_change({propName: 'title', value: 'page'});"
     "</script>\n"},
    {"a document whose script uses the DOM",
     "<!doctype html><title>child</title><p id=text>hello</p>\n"
     "<form><input name=q value=x><button>Go</button></form>\n"
     "<script>const p = document.getElementById('text');\n"
     "p.textContent = document.querySelector('input').value;\n"
     "const item = document.createElement('li');\n"
     "item.className = 'added';\n"
     "document.body.appendChild(item);\n"
     "cef_notify_is_ready();\n"
     "cef_notify_on_property_change({propName: 'title', value: "
     "document.title + document.querySelectorAll('li.added').length});"
     "</script>\n"},
};

// Measures each document in a fresh renderer with a table of its own, so the memory of the first
// document's frames does not count towards the second.
void FramesWithDocuments() {
  // A writable array, because mkdtemp replaces the X characters in place with the name it chose.
  char directory[] = "/tmp/pellucid-scaling-XXXXXX";
  if (!mkdtemp(directory)) return FailRow("documents", "no temporary directory");
  std::printf(
      "### Frames with documents per renderer\n\n"
      "Child frames of one main frame, each loading an HTML file whose "
      "script makes two bridge calls, added in steps; time and resident "
      "memory per frame of each step.\n\n");
  for (const DocumentPage& page : kDocumentPages) {
    const std::string path = std::string(directory) + "/child.html";
    // The temporary stream is destroyed at the end of this statement, which flushes and closes the
    // file before a frame can load it.
    std::ofstream(path) << page.html;
    std::printf("Each frame with %s:\n\n%s", page.name, kFramesHeader);
    BrowserProcess host;
    std::string error;
    if (!OpenPage(host, &error)) {
      FailRow("documents", error);
      continue;
    }
    host.RunScript(kMainFrame, kSmallPage, "page.js");
    if (!host.WaitUntilIdle()) {
      FailRow("1", host.error());
      continue;
    }
    FrameSteps(host, 2, [&](int64_t frame, int index) {
      host.CreateFrame(kBrowser, frame, kMainFrame,
                       "child" + std::to_string(index), "about:blank");
      host.Navigate(frame, "file://" + path);
    });
    host.End(0);
    std::printf("\n");
    std::remove(path.c_str());
  }
  rmdir(directory);
}

// Uses a fresh renderer for each size. The peak resident set only rises during a process's life,
// so a shared renderer would show the largest earlier point instead of the current one.
void MessageSizes() {
  // The frame's payload also holds the names and the value's header.
  const size_t limit_bytes = cef_standin::wire::kMaxFramePayload - 4096;
  std::printf(
      "### Message sizes\n\n"
      "`cef_execute_command(s)` with a string `s` of the given size (UTF-16 "
      "bytes, as the channel carries it) up to the frame limit "
      "(%u bytes of payload), sent `count` times from one script; timed from "
      "the script request until the host has received every message. "
      "Peak resident memory of the renderer (VmHWM) after the point.\n\n"
      "| Bytes of string | Count | Time per message (us) | ns per byte | "
      "MB/s | Renderer peak (KiB) |\n"
      "|---|---|---|---|---|---|\n",
      cef_standin::wire::kMaxFramePayload);
  for (const size_t bytes :
       {size_t{10}, size_t{100}, size_t{1024}, size_t{10240}, size_t{102400},
        size_t{1} << 20, size_t{4} << 20, limit_bytes}) {
    // The string takes two bytes per character in UTF-16, so 10 bytes are 5 characters. The rows
    // print `chars * 2`, the size really sent.
    const size_t chars = bytes / 2;
    // Aims at 128 MiB per point, but with at most 10,000 and at least 2 messages. 10 bytes hit the
    // upper bound, 102,400 bytes give 1310 messages, 1 MiB gives 128 and 4 MiB gives 32.
    const size_t count = std::max<size_t>(
        2, std::min<size_t>(10000, (size_t{128} << 20) / bytes));
    BrowserProcess host;
    std::string error;
    const std::string row = std::to_string(bytes);
    if (!OpenPage(host, &error)) {
      FailRow(row, error);
      continue;
    }
    const std::u16string script =
        u"const s = 'x'.repeat(" + U16(std::to_string(chars)) +
        u"); for (let i = 0; i < " + U16(std::to_string(count)) +
        u"; i++) cef_execute_command(s);";
    // Only events after this point belong to the script; the difference is compared with `count`
    // below, so a lost or an extra event fails the row.
    const size_t before = host.events().size();
    const int64_t start = NowNs();
    host.RunScript(kMainFrame, script, "sizes.js");
    const bool idle = host.WaitUntilIdle();
    const int64_t took = NowNs() - start;
    // Read while the renderer is still running, before End, because its /proc entry goes away with
    // the process.
    const long peak = PeakKib(host.pid());
    if (!idle) {
      FailRow(row, host.error());
      continue;
    }
    if (host.events().size() - before != count) {
      FailRow(row, "received " + std::to_string(host.events().size() - before));
      continue;
    }
    // Nanoseconds per message. One byte per nanosecond is 1000 MB/s, hence the factor 1e3 in the
    // rate column.
    const double per = static_cast<double>(took) / static_cast<double>(count);
    std::printf("| %zu | %zu | %.1f | %.2f | %.0f | %ld |\n", chars * 2, count,
                per / 1e3, per / static_cast<double>(chars * 2),
                static_cast<double>(chars * 2) / per * 1e3, peak);
    host.End(0);
  }
  std::printf("\n");
}

// For each `n`, times the opening of the queries and then a chain of round trips in the same
// renderer. A fresh renderer per row keeps the queries of smaller rows from adding to the count.
void OpenQueries() {
  std::printf(
      "### Open persistent queries\n\n"
      "A fresh renderer opens `n` persistent `cefQuery` calls (the host's "
      "rule answers each once and leaves it open); then 100 chained "
      "one-shot round trips run with them open.\n\n"
      "| Open queries | Time per opened query (us) | Renderer KiB per open "
      "query | Round trip with them open (us) |\n"
      "|---|---|---|---|\n");
  for (const int n : {1, 10, 100, 1000, 10000}) {
    BrowserProcess host;
    // Both rules are in place before the page opens, so every query the scripts send finds its
    // answer.
    host.router().AddRule(
        QueryRule::Exact(u"sub", {QueryAnswer::Success(u"ok")}));
    host.router().AddRule(
        QueryRule::Exact(u"ping", {QueryAnswer::Success(u"pong")}));
    std::string error;
    const std::string row = std::to_string(n);
    if (!OpenPage(host, &error)) {
      FailRow(row, error);
      continue;
    }
    // Taken with the page open but no query made, so that the later difference is the memory of
    // the queries alone, divided by `n`.
    const long resident = ResidentKib(host.pid());
    const std::u16string open =
        u"for (let i = 0; i < " + U16(row) +
        u"; i++) cefQuery({request: 'sub', persistent: true, "
        u"onSuccess: function() {}, onFailure: function() {}});";
    int64_t start = NowNs();
    host.RunScript(kMainFrame, open, "open.js");
    if (!host.WaitUntilIdle()) {
      FailRow(row, host.error());
      continue;
    }
    const int64_t opened = NowNs() - start;
    const long with_open = ResidentKib(host.pid());
    // Opening the queries has already recorded events, so the wait for the chain must count from
    // here.
    const size_t before = host.events().size();
    // Each query is sent only from the success callback of the one before it, so the round trips
    // never overlap. The 100th answer brings `left` to 0, and the page sends the closing
    // notification instead of another query.
    const std::u16string chain =
        u"let left = 100;\n"
        u"function next() { cefQuery({request: 'ping', onSuccess: function() "
        u"{ if (--left > 0) next(); else cef_notify_is_ready(); }, "
        u"onFailure: function() {}}); }\n"
        u"next();";
    start = NowNs();
    host.RunScript(kMainFrame, chain, "chain.js");
    // 100 queries and one closing notification make 101 events.
    const bool done = host.WaitForEvents(before + 101);
    const int64_t chained = NowNs() - start;
    // The count alone could be reached by other events; the last one being the notification shows
    // that the chain ran to its end.
    if (!done || host.events().back().message.name != u"cef_notify_is_ready") {
      FailRow(row, "the chain did not finish: " + host.error());
      continue;
    }
    std::printf("| %d | %.1f | %.2f | %.1f |\n", n,
                static_cast<double>(opened) / 1e3 / n,
                static_cast<double>(with_open - resident) / n,
                static_cast<double>(chained) / 1e3 / 100);
    host.End(0);
  }
  std::printf("\n");
}

// Runs pellucid-host with `arguments`, its output discarded; the wall time
// in ns, or -1 when it failed. With `largest_kib`, also the largest resident
// set of pellucid-host and the processes it started and waited for.
int64_t RunHost(const std::vector<std::string>& arguments,
                long* largest_kib = nullptr) {
  std::vector<std::string> strings = {kPellucidHostExe, "--json", "--exe",
                                      kPellucidExe};
  // All strings must be in place before their pointers are collected below, since growing the
  // vector later would leave those pointers dangling.
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  // Carries the peak memory figure from the intermediate process back to this one; success or
  // failure travels separately, in the exit status.
  int report[2];
  if (pipe(report) != 0) return -1;
  const int64_t start = NowNs();
  // An intermediate process, so that its children's usage is this run's.
  const pid_t pid = fork();
  if (pid == 0) {
    close(report[0]);
    const pid_t host = fork();
    if (host == 0) {
      const int null = open("/dev/null", O_WRONLY);
      dup2(null, 1);
      execv(argv[0], argv.data());
      // Reached only when execv fails. The nonzero status makes the intermediate process exit with
      // 1, and the caller gets -1.
      _exit(127);
    }
    int status = 0;
    if (host < 0 || waitpid(host, &status, 0) != host) _exit(1);
    rusage usage;
    getrusage(RUSAGE_CHILDREN, &usage);
    // The largest single process among those waited for, in KiB on Linux, not the sum of them.
    const long largest = usage.ru_maxrss;
    if (write(report[1], &largest, sizeof largest) != sizeof largest) _exit(1);
    // Leaves with _exit, as the other forked processes here do, so that table text still buffered
    // in the copied stdout is not printed a second time.
    _exit(WIFEXITED(status) && WEXITSTATUS(status) == 0 ? 0 : 1);
  }
  // Must come before the read: while this process holds a write end, a child that exits without
  // writing would leave the read blocked instead of giving end of file.
  close(report[1]);
  long largest = -1;
  if (pid > 0 && read(report[0], &largest, sizeof largest) != sizeof largest)
    largest = -1;
  close(report[0]);
  int status = 0;
  // Reaps the intermediate process, which has itself waited for pellucid-host, so the time taken
  // next covers the whole run to its exit.
  if (pid < 0 || waitpid(pid, &status, 0) != pid) return -1;
  const int64_t took = NowNs() - start;
  if (largest_kib) *largest_kib = largest;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0 ? took : -1;
}

// Writes 1000 page files once, then uses the first `n` of them for the runs of growing size and
// the first 200 for the two suites, which differ only in how many runs go on at a time.
void HostRuns() {
  char directory[] = "/tmp/pellucid-scaling-XXXXXX";
  if (!mkdtemp(directory)) return FailRow("pages", "no temporary directory");
  std::vector<std::string> pages;
  for (int i = 0; i < 1000; ++i) {
    const std::string path =
        std::string(directory) + "/page" + std::to_string(i) + ".js";
    std::ofstream(path) << "cef_notify_is_ready();\n"
                           "cef_apply_auto_size(800, 600, 0, 0);\n";
    pages.push_back(path);
  }
  std::printf(
      "### Pages per pellucid-host run\n\n"
      "`pellucid-host --json` with `n` small pages (two bridge calls each; "
      "one frame per page), output discarded: the whole run, launch to "
      "exit, and the largest resident set of a process it started "
      "(the renderer).\n\n"
      "| Pages | Run (ms) | Per page (ms) | Largest resident set (KiB) |\n"
      "|---|---|---|---|\n");
  for (const int n : {1, 10, 100, 300, 1000}) {
    const std::vector<std::string> some(pages.begin(), pages.begin() + n);
    long largest = -1;
    const int64_t took = RunHost(some, &largest);
    if (took < 0) {
      FailRow(std::to_string(n), "pellucid-host failed");
      continue;
    }
    std::printf("| %d | %.1f | %.2f | %ld |\n", n, Ms(took), Ms(took) / n,
                largest);
  }
  std::printf(
      "\nA suite of 200 one-page runs, one after another and on every "
      "processor (%ld):\n\n"
      "| Suite | Wall time (s) | Runs per second |\n|---|---|---|\n",
      sysconf(_SC_NPROCESSORS_ONLN));
  int64_t start = NowNs();
  bool ok = true;
  // Stops at the first failed run, as the suite's time would then mean nothing.
  for (int i = 0; i < 200 && ok; ++i) ok = RunHost({pages[i]}) >= 0;
  int64_t took = NowNs() - start;
  if (!ok) {
    FailRow("200 runs in sequence", "pellucid-host failed");
  } else {
    std::printf("| 200 runs in sequence | %.2f | %.0f |\n", took / 1e9,
                200 / (took / 1e9));
  }
  const long jobs = sysconf(_SC_NPROCESSORS_ONLN);
  start = NowNs();
  std::vector<pid_t> children;
  for (long j = 0; j < jobs; ++j) {
    const pid_t pid = fork();
    if (pid == 0) {
      // Deals the pages out in strides of `jobs`: with 8 processors child 0 runs pages 0, 8, 16 up
      // to 192, and each child gets 25. With more than 200 processors the surplus children exit at
      // once.
      for (long i = j; i < 200; i += jobs) {
        if (RunHost({pages[static_cast<size_t>(i)]}) < 0) _exit(1);
      }
      _exit(0);
    }
    children.push_back(pid);
  }
  ok = true;
  for (const pid_t pid : children) {
    int status = 0;
    // The earlier result comes last in the condition, so waitpid still runs for the remaining
    // children after one has failed, and the time covers them all.
    ok = waitpid(pid, &status, 0) == pid && WIFEXITED(status) &&
         WEXITSTATUS(status) == 0 && ok;
  }
  took = NowNs() - start;
  if (!ok) {
    FailRow("200 runs in parallel", "pellucid-host failed");
  } else {
    std::printf("| 200 runs, %ld at a time | %.2f | %.0f |\n", jobs, took / 1e9,
                200 / (took / 1e9));
  }
  // The files go first because rmdir removes only an empty directory.
  for (const std::string& page : pages) unlink(page.c_str());
  rmdir(directory);
  std::printf("\n");
}

// Shows how much a renderer buffers when nobody takes its reports. Each size runs twice in fresh
// renderers, once with the report ring and once without, sending the same script so that the two
// rows can be compared.
void StalledReader() {
  constexpr size_t kTotalBytes = size_t{64} << 20;
  std::printf(
      "### Renderer memory under a stalled reader\n\n"
      "A page sends 64 MiB of `cef_execute_command(s)` reports (a string "
      "`s` of the given size in UTF-16 bytes) while the host reads nothing "
      "for a second; then the host reads them all. The renderer's resident "
      "memory (VmRSS) before the script, after the second of stalling, and "
      "its peak (VmHWM) at the end; through the report ring and, for "
      "comparison, over the socket alone.\n\n"
      "| Bytes of string | Count | Channel | Before (KiB) | Stalled (KiB) "
      "| Peak (KiB) |\n"
      "|---|---|---|---|---|---|\n");
  for (const size_t bytes : {size_t{1024}, size_t{10240}, size_t{102400},
                             size_t{1} << 20}) {
    for (const bool ring : {true, false}) {
      // Keeps the total near 64 MiB at every size: 1024 bytes give 65,536 messages, 1 MiB gives
      // 64, and 102,400 bytes give 655 after rounding down.
      const size_t count = kTotalBytes / bytes;
      const char* channel = ring ? "ring" : "socket";
      const std::string row = std::to_string(bytes) + " (" + channel + ")";
      BrowserProcess host;
      std::string error;
      if (!OpenPage(host, &error, ring)) {
        FailRow(row, error);
        continue;
      }
      const long before = ResidentKib(host.pid());
      const size_t first = host.events().size();
      host.RunScript(kMainFrame,
                     u"const s = 'x'.repeat(" + U16(std::to_string(bytes / 2)) +
                         u"); for (let i = 0; i < " +
                         U16(std::to_string(count)) +
                         u"; i++) cef_execute_command(s);",
                     "stalled.js");
      // The request goes out; then the host reads nothing for a second.
      if (!host.WriteRawForTesting("")) {
        FailRow(row, host.error());
        continue;
      }
      usleep(1000 * 1000);
      // Has to be read before WaitUntilIdle, which starts taking in the reports and so ends the
      // stall.
      const long stalled = ResidentKib(host.pid());
      // The wait must stand first: only after it have the reports been read, and only then can the
      // number of events be compared with `count`.
      if (!host.WaitUntilIdle() || host.events().size() - first != count) {
        FailRow(row, host.failed() ? host.error() : "reports were lost");
        continue;
      }
      std::printf("| %zu | %zu | %s | %ld | %ld | %ld |\n", bytes, count,
                  channel, before, stalled, PeakKib(host.pid()));
      host.End(0);
    }
  }
  std::printf("\n");
}

}  // namespace
}  // namespace bench
}  // namespace pellucid

// Runs all six tables without an argument, or just the one named by the first argument. Failed
// points do not stop the remaining tables; they show up in the exit code at the end.
int main(int argc, char** argv) {
  using namespace pellucid::bench;
  const std::string only = argc > 1 ? argv[1] : "";
  std::printf("## Scaling\n\n");
  if (only.empty() || only == "frames") Frames();
  if (only.empty() || only == "documents") FramesWithDocuments();
  if (only.empty() || only == "sizes") MessageSizes();
  if (only.empty() || only == "stalled") StalledReader();
  if (only.empty() || only == "queries") OpenQueries();
  if (only.empty() || only == "host") HostRuns();
  std::fflush(stdout);
  return g_failed ? 1 : 0;
}
