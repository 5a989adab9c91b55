// How pellucid-host ends when it is asked to, or killed: the renderer of a
// page in an endless loop goes with it (a termination signal ends it and
// the tool says so, with 128 + the signal; a SIGKILL of the tool takes the
// renderer along by its parent-death signal), and what the run printed
// before stays. Output files are checked before anything runs.

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "gtest/gtest.h"
#include "tests/e2e/host_tool.h"

namespace {

using pellucid_testing::ReadFile;
using pellucid_testing::ToolRun;
using pellucid_testing::WriteTemp;

// pellucid-host started as a process, its stdout a pipe read as it comes,
// its stderr a file.
class RunningTool {
 public:
  explicit RunningTool(const std::vector<std::string>& args)
      : err_path_(WriteTemp(Name() + ".err", "")) {
    int out[2];
    EXPECT_EQ(pipe(out), 0);
    pid_ = fork();
    if (pid_ == 0) {
      dup2(out[1], STDOUT_FILENO);
      const int err = open(err_path_.c_str(), O_WRONLY | O_TRUNC);
      dup2(err, STDERR_FILENO);
      close(out[0]);
      std::vector<char*> argv = {const_cast<char*>(PELLUCID_HOST)};
      for (const std::string& arg : args) {
        argv.push_back(const_cast<char*>(arg.c_str()));
      }
      argv.push_back(nullptr);
      execv(PELLUCID_HOST, argv.data());
      _exit(127);
    }
    close(out[1]);
    out_ = out[0];
  }
  ~RunningTool() {
    if (pid_ > 0 && status_ < 0) {
      kill(pid_, SIGKILL);
      waitpid(pid_, nullptr, 0);
    }
    close(out_);
  }

  // Reads stdout until it holds `text` (or 10 s pass).
  bool WaitFor(const std::string& text) {
    const auto deadline =
        std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (out_text_.find(text) == std::string::npos) {
      if (std::chrono::steady_clock::now() > deadline) return false;
      pollfd fd{out_, POLLIN, 0};
      if (poll(&fd, 1, 100) <= 0) continue;
      char chunk[4096];
      const ssize_t got = read(out_, chunk, sizeof chunk);
      if (got <= 0) return false;
      out_text_.append(chunk, static_cast<size_t>(got));
    }
    return true;
  }
  // Waits for the tool to end: its exit status (-1 when a signal ended it),
  // with the rest of its stdout read.
  int Wait() {
    char chunk[4096];
    ssize_t got;
    while ((got = read(out_, chunk, sizeof chunk)) > 0) {
      out_text_.append(chunk, static_cast<size_t>(got));
    }
    int status = 0;
    waitpid(pid_, &status, 0);
    status_ = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return status_;
  }

  pid_t pid() const { return pid_; }
  const std::string& out() const { return out_text_; }
  std::string err() const { return ReadFile(err_path_); }

 private:
  static std::string Name() {
    return testing::UnitTest::GetInstance()->current_test_info()->name();
  }

  std::string err_path_;
  pid_t pid_ = -1;
  int out_ = -1;
  int status_ = -1;
  std::string out_text_;
};

// The renderer's process id, from the page's cef_prepare_renderer line.
pid_t RendererPid(const std::string& out) {
  const std::string key = R"("args":[{"int":)";
  const size_t at = out.find(key);
  return at == std::string::npos ? -1 : std::stoi(out.substr(at + key.size()));
}

// Whether the process has ended: gone, or a zombie its new parent has not
// reaped yet.
bool Ended(pid_t pid) {
  const auto deadline =
      std::chrono::steady_clock::now() + std::chrono::seconds(5);
  while (std::chrono::steady_clock::now() < deadline) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    bool running = false;
    while (std::getline(status, line)) {
      if (line.rfind("State:", 0) == 0) running = line.find('Z') == std::string::npos;
    }
    if (!running) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  return false;
}

const char kLoopingPage[] = "cef_prepare_renderer();\nfor (;;) {}\n";

TEST(CleanEndsTest, ATerminationSignalEndsTheRendererAndSaysSo) {
  const std::string page = WriteTemp("looping.js", kLoopingPage);
  struct Case {
    int signal;
    const char* name;
  };
  for (const Case& c : {Case{SIGTERM, "SIGTERM"}, Case{SIGINT, "SIGINT"},
                        Case{SIGHUP, "SIGHUP"}}) {
    SCOPED_TRACE(c.name);
    RunningTool tool({"--json", page});
    ASSERT_TRUE(tool.WaitFor("cef_prepare_renderer")) << tool.out();
    const pid_t renderer = RendererPid(tool.out());
    ASSERT_GT(renderer, 0) << tool.out();
    kill(tool.pid(), c.signal);
    EXPECT_EQ(tool.Wait(), 128 + c.signal) << tool.err();
    EXPECT_TRUE(Ended(renderer));
    // What came before stays, and the run ends with its exit line.
    EXPECT_NE(tool.out().find("cef_prepare_renderer"), std::string::npos);
    EXPECT_NE(tool.out().find(R"({"exit":)"), std::string::npos) << tool.out();
    EXPECT_NE(tool.err().find(std::string("pellucid-host was ended by ") +
                              c.name + "; so was the sub-process"),
              std::string::npos)
        << tool.err();
  }
}

TEST(CleanEndsTest, TheRendererDiesWithAToolThatIsKilled) {
  const std::string page = WriteTemp("looping-killed.js", kLoopingPage);
  RunningTool tool({"--json", page});
  ASSERT_TRUE(tool.WaitFor("cef_prepare_renderer")) << tool.out();
  const pid_t renderer = RendererPid(tool.out());
  ASSERT_GT(renderer, 0);
  kill(tool.pid(), SIGKILL);
  EXPECT_EQ(tool.Wait(), -1);
  EXPECT_TRUE(Ended(renderer));
}

// A chart that can't be written is found before the renderer starts:
// status 2, and nothing ran.
TEST(CleanEndsTest, AChartThatCantBeWrittenStopsTheRunBeforeItStarts) {
  const std::string page = WriteTemp("quick.js", "cef_notify_is_ready();");
  const std::string directory = testing::TempDir();
  for (const std::string& chart :
       {std::string("/nonexistent-dir/run.svg"), directory}) {
    SCOPED_TRACE(chart);
    const ToolRun run = pellucid_testing::RunHostTool(
        PELLUCID_HOST, {"--json", "--chart", chart, page});
    EXPECT_EQ(run.status, 2);
    EXPECT_EQ(run.out, "");
    EXPECT_NE(run.err.find("cannot write the chart there"), std::string::npos)
        << run.err;
  }
}

}  // namespace
