/*
 * Runs the benchmark programs and gives them child processes, socket transfers and figures from
 * /proc. RunBenchmarks picks one of three paths from the command line: run one registered
 * workload, serve one over a socket, or hand the remaining arguments to the benchmark library.
 * Workloads have to be registered before it is called, since the first two paths look them up by
 * name in a shared map. WorkloadServer is the requesting side of Serve: it starts a program with
 * --serve and exchanges a unit count for a one-byte answer per run. A failure reported through
 * Fail sets a flag that becomes the exit code.
 */
#include "bench_support.h"

#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <time.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>

extern char** environ;

namespace pellucid {
namespace bench {
namespace {

bool g_smoke = false;
bool g_failed = false;

// Built on first use, so registration works from any static initializer, and never deleted, so no
// exit-time destructor can run before a late user.
std::map<std::string, CountedWorkload>& Workloads() {
  static auto* workloads = new std::map<std::string, CountedWorkload>();
  return *workloads;
}

// Runs the workload that `request` names (NAME:UNITS); the exit code.
int RunCounted(const std::string& request) {
  // The last colon splits the request, so a name may hold colons itself: "a:b:50" gives the name
  // "a:b" and 50 units. Without a colon, substr takes the whole text as the name and units becomes
  // 0, which leads to the usage message.
  const size_t colon = request.rfind(':');
  const auto workload = Workloads().find(request.substr(0, colon));
  const int units =
      colon == std::string::npos ? 0 : std::atoi(request.c_str() + colon + 1);
  if (workload == Workloads().end() || units <= 0) {
    std::fprintf(stderr, "--count=NAME:UNITS with one of:");
    for (const auto& entry : Workloads()) {
      std::fprintf(stderr, " %s", entry.first.c_str());
    }
    std::fprintf(stderr, " (got '%s')\n", request.c_str());
    return 2;
  }
  std::string error;
  if (!workload->second(units, &error)) {
    std::fprintf(stderr, "workload %s failed: %s\n", request.c_str(),
                 error.c_str());
    return 1;
  }
  return 0;
}

// The descriptor on which a --serve=NAME server reads its requests (the
// units, as an int32_t each) and answers (one byte each: 1 done, 0 failed).
constexpr int kServeFd = 3;

// Serves the workload that `name` names until the requester closes its end;
// the exit code.
int Serve(const std::string& name) {
  const auto workload = Workloads().find(name);
  if (workload == Workloads().end()) {
    std::fprintf(stderr, "--serve=NAME: no workload '%s'\n", name.c_str());
    return 2;
  }
  int32_t units = 0;
  while (ReadExactly(kServeFd, reinterpret_cast<char*>(&units), sizeof units)) {
    std::string error;
    // The test on units comes first, so a count of zero or less never reaches the workload. It is
    // answered with 0 and the loop goes on to the next request.
    const char done = units > 0 && workload->second(units, &error) ? 1 : 0;
    if (!done) {
      std::fprintf(stderr, "workload %s:%d failed: %s\n", name.c_str(),
                   static_cast<int>(units),
                   units > 0 ? error.c_str() : "no units");
    }
    if (!WriteAll(kServeFd, &done, 1)) return 1;
  }
  return 0;
}

}  // namespace

bool SmokeRun() { return g_smoke; }

void RegisterCountedWorkload(const std::string& name,
                             CountedWorkload workload) {
  Workloads()[name] = std::move(workload);
}

long PageFaults() {
  rusage usage;
  getrusage(RUSAGE_SELF, &usage);
  return usage.ru_minflt;
}

int RunBenchmarks(int argc, char** argv) {
  std::vector<char*> arguments;
  constexpr char kCount[] = "--count=";
  constexpr char kServe[] = "--serve=";
  for (int i = 0; i < argc; ++i) {
    if (std::strcmp(argv[i], "--smoke") == 0) {
      g_smoke = true;
    } else if (std::strncmp(argv[i], kCount, sizeof kCount - 1) == 0) {
      // Returns at once, so a --smoke that stands after this argument is not seen.
      return RunCounted(argv[i] + sizeof kCount - 1);
    } else if (std::strncmp(argv[i], kServe, sizeof kServe - 1) == 0) {
      return Serve(argv[i] + sizeof kServe - 1);
    } else {
      arguments.push_back(argv[i]);
    }
  }
  // Counted before the terminating null is added, because argc leaves that entry out.
  int count = static_cast<int>(arguments.size());
  arguments.push_back(nullptr);
  benchmark::Initialize(&count, arguments.data());
  if (benchmark::ReportUnrecognizedArguments(count, arguments.data())) return 2;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return g_failed ? 1 : 0;
}

void Fail(benchmark::State& state, const std::string& why) {
  std::fprintf(stderr, "benchmark failed: %s\n", why.c_str());
  // SkipWithError marks only this benchmark; the flag carries the failure to RunBenchmarks' exit
  // code. Neither leaves the caller's function, so callers return right after Fail.
  g_failed = true;
  state.SkipWithError(why.c_str());
}

int64_t NowNs() {
  timespec now;
  clock_gettime(CLOCK_MONOTONIC, &now);
  // 2 s and 5 ns give 2000000005. The clock is monotonic, so only differences between two readings
  // mean anything.
  return int64_t{now.tv_sec} * 1000000000 + now.tv_nsec;
}

std::string EncodedFrame(const cef_standin::wire::Frame& frame) {
  std::string bytes;
  cef_standin::wire::EncodeFrame(frame, &bytes);
  return bytes;
}

bool WriteAll(int fd, const char* data, size_t size) {
  while (size > 0) {
    const ssize_t sent = write(fd, data, size);
    if (sent < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    // After a short write, go on behind the bytes already taken: 10 of 64 sent leaves 54 to write
    // from data + 10.
    data += sent;
    size -= static_cast<size_t>(sent);
  }
  return true;
}

bool ReadExactly(int fd, char* data, size_t size) {
  while (size > 0) {
    const ssize_t got = read(fd, data, size);
    if (got < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (got == 0) return false;
    data += got;
    size -= static_cast<size_t>(got);
  }
  return true;
}

SocketPeer::SocketPeer(const std::function<bool(int fd)>& body) {
  int sockets[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) return;
  pid_ = fork();
  if (pid_ == 0) {
    // If the child kept its copy of the parent's end, its reads would not see the end of the
    // stream when the parent closes.
    close(sockets[0]);
    const bool ok = body(sockets[1]);
    close(sockets[1]);
    // _exit skips the exit handlers and the flushing of stdio buffers that the child copied from
    // the parent.
    _exit(ok ? 0 : 1);
  }
  close(sockets[1]);
  if (pid_ < 0) {
    close(sockets[0]);
    return;
  }
  fd_ = sockets[0];
}

SocketPeer::~SocketPeer() { Finish(); }

bool SocketPeer::Finish() {
  // A second call, such as the destructor's after an explicit Finish, returns the stored result
  // and does not wait for the child again.
  if (finished_) return succeeded_;
  finished_ = true;
  // Closing comes before waiting: a child blocked in a read then sees the end of the stream and
  // can exit, where otherwise both sides could wait for ever.
  if (fd_ >= 0) close(fd_);
  fd_ = -1;
  if (pid_ <= 0) return false;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0 && errno == EINTR) {
  }
  succeeded_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  return succeeded_;
}

Program::Program(const std::string& path,
                 const std::vector<std::string>& arguments,
                 int ready_fd_number) {
  int sockets[2] = {-1, -1};
  if (ready_fd_number >= 0 &&
      socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, sockets) != 0) {
    return;
  }
  std::vector<std::string> strings = {path};
  strings.insert(strings.end(), arguments.begin(), arguments.end());
  std::vector<char*> argv;
  // argv points into the buffers of `strings`, so that vector must stay unchanged until execve.
  for (std::string& s : strings) argv.push_back(s.data());
  argv.push_back(nullptr);
  pid_ = fork();
  if (pid_ == 0) {
    if (ready_fd_number >= 0) {
      // dup2 clears close-on-exec on the copy.
      if (sockets[1] == ready_fd_number) {
        // dup2 onto the same number does nothing and would leave close-on-exec set, so the flag is
        // cleared directly.
        fcntl(sockets[1], F_SETFD, 0);
      } else {
        dup2(sockets[1], ready_fd_number);
      }
    }
    execve(argv[0], argv.data(), environ);
    // Reached only when execve fails. The fork has succeeded by then, so started() is still true;
    // the failure shows as exit code 127 from Wait or as an early end on the ready socket.
    _exit(127);
  }
  // With the parent's copy of the child's end closed, a read on ready_fd() ends when the program
  // dies instead of blocking.
  if (sockets[1] >= 0) close(sockets[1]);
  ready_fd_ = sockets[0];
}

Program::~Program() {
  if (ready_fd_ >= 0) close(ready_fd_);
  if (pid_ > 0 && !waited_) {
    kill(pid_, SIGKILL);
    Wait();
  }
}

int Program::Wait() {
  if (pid_ <= 0) return -1;
  // Set before waiting so that the destructor sends no signal to a process number that has been
  // reaped and may belong to another process.
  waited_ = true;
  int status = 0;
  while (waitpid(pid_, &status, 0) < 0) {
    if (errno != EINTR) return -1;
  }
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

WorkloadServer::WorkloadServer(const std::string& program,
                               const std::string& workload)
    : name_(program + " --serve=" + workload),
      program_(program, {"--serve=" + workload}, kServeFd) {}

bool WorkloadServer::Run(int units, std::string* error) {
  // Serve reads exactly an int32_t, so the request is sent in that type whatever the width of int.
  const int32_t request = units;
  char done = 0;
  if (!program_.started() || program_.ready_fd() < 0) {
    *error = name_ + " did not start";
    return false;
  }
  // MSG_NOSIGNAL: a server that is gone is an error of this benchmark, not
  // a SIGPIPE that ends the program.
  if (send(program_.ready_fd(), &request, sizeof request, MSG_NOSIGNAL) !=
          static_cast<ssize_t>(sizeof request) ||
      !ReadExactly(program_.ready_fd(), &done, 1)) {
    *error = name_ + " ended (see its standard error)";
    return false;
  }
  if (done != 1) {
    *error = name_ + " failed (see its standard error)";
    return false;
  }
  return true;
}

long ResidentKib(pid_t pid) {
  std::ifstream status("/proc/" + std::to_string(pid) + "/status");
  std::string line;
  while (std::getline(status, line)) {
    // rfind with position 0 matches only at the start of the line. The 6 skips "VmRSS:", and atol
    // passes over the blanks and stops at the unit, so "VmRSS:   1234 kB" gives 1234.
    if (line.rfind("VmRSS:", 0) == 0) return std::atol(line.c_str() + 6);
  }
  return -1;
}

double CpuSeconds(pid_t pid) {
  std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)),
                   std::istreambuf_iterator<char>());
  // The command name may hold blanks; the fields after it are plain.
  const size_t close = text.rfind(')');
  if (close == std::string::npos) return -1;
  // Skips the parenthesis and the blank after it: for "42 (a b) S 1 ..." the text starts at "S",
  // which is field 3.
  std::istringstream fields(text.substr(close + 2));
  std::string field;
  unsigned long long utime = 0, stime = 0;
  // Fields 3 to 13 (state .. cmajflt), then utime (14) and stime (15).
  for (int i = 3; i <= 13 && (fields >> field); ++i) {
  }
  if (!(fields >> utime >> stime)) return -1;
  // The kernel counts in clock ticks: 150 user and 50 system ticks at 100 per second make 2.0
  // seconds.
  return static_cast<double>(utime + stime) / sysconf(_SC_CLK_TCK);
}

}  // namespace bench
}  // namespace pellucid
