// What the process benchmarks share: raw socket-pair peers (the physical
// limit that the channel is measured against), launching programs, reading
// a process's resident memory, and the benchmark programs' main().
#ifndef PELLUCID_BENCH_BENCH_SUPPORT_H_
#define PELLUCID_BENCH_BENCH_SUPPORT_H_

#include <sys/types.h>

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "benchmark/benchmark.h"
#include "wire/wire_format.h"

namespace pellucid {
namespace bench {

// The programs the benchmarks start, from the build.
inline constexpr char kPellucidExe[] = PELLUCID_EXE;
inline constexpr char kBareEngineExe[] = BARE_ENGINE_EXE;
inline constexpr char kEmptyStaticExe[] = EMPTY_STATIC_EXE;
inline constexpr char kEmptyLinkedExe[] = EMPTY_LINKED_EXE;

// True under --smoke: every benchmark runs a tiny workload once, to show
// that it still builds and runs. Nothing is measured then.
bool SmokeRun();

// A workload whose costs per unit bench/unit_costs.py counts: it runs the
// program as `PROGRAM --count=NAME:UNITS` at two sizes under callgrind
// (instructions, per process) and perf (system calls, page faults), so that
// the difference per unit leaves start-up and warm-up out. The workload does
// `units` units of its work once; false, with why, when it failed.
using CountedWorkload = std::function<bool(int units, std::string* error)>;
void RegisterCountedWorkload(const std::string& name, CountedWorkload workload);

// Parses --smoke, --count=NAME:UNITS (runs that workload instead of the
// benchmarks) and --serve=NAME (serves that workload to a WorkloadServer
// instead), runs the registered benchmarks and returns the exit code:
// non-zero when a benchmark or the workload failed (see Fail).
int RunBenchmarks(int argc, char** argv);

// Minor page faults of this process so far (getrusage).
long PageFaults();

// Stops `state`'s benchmark with `why` and makes the program fail.
void Fail(benchmark::State& state, const std::string& why);

int64_t NowNs();

// One frame exactly as the channel carries it.
std::string EncodedFrame(const cef_standin::wire::Frame& frame);

// Writes all of `bytes` with one write call per call of this function
// (looping only on a short write). False on an error.
bool WriteAll(int fd, const char* data, size_t size);
// Reads exactly `size` bytes. False on an error or an early end.
bool ReadExactly(int fd, char* data, size_t size);

// A child process at the other end of a stream socket pair, running `body`
// with its end of the pair, then exiting (0 when `body` returned true).
class SocketPeer {
 public:
  explicit SocketPeer(const std::function<bool(int fd)>& body);
  ~SocketPeer();  // closes this end and waits for the child
  SocketPeer(const SocketPeer&) = delete;
  SocketPeer& operator=(const SocketPeer&) = delete;

  bool ok() const { return fd_ >= 0; }
  int fd() const { return fd_; }
  // Closes this end and waits; true when the child's body succeeded.
  bool Finish();

 private:
  pid_t pid_ = -1;
  int fd_ = -1;
  bool finished_ = false;
  bool succeeded_ = false;
};

// A started program. With `ready_fd_number`, the child gets a socket at that
// descriptor number whose other end is `ready_fd()`.
class Program {
 public:
  Program(const std::string& path, const std::vector<std::string>& arguments,
          int ready_fd_number = -1);
  ~Program();  // kills the program if it still runs
  Program(const Program&) = delete;
  Program& operator=(const Program&) = delete;

  bool started() const { return pid_ > 0; }
  pid_t pid() const { return pid_; }
  int ready_fd() const { return ready_fd_; }
  // Waits for the program to end; its exit code, or -1.
  int Wait();

 private:
  pid_t pid_ = -1;
  int ready_fd_ = -1;
  bool waited_ = false;
};

// A counted workload of another benchmark program, run on request in that
// program (started as `PROGRAM --serve=NAME`, once, when this is made): for
// a baseline that cannot share a process with what it is compared with (the
// in-process renderer and the simulated browser process each bring their own
// CEF classes), so that both are still measured in one program run, their
// repetitions interleaved, and a change in the machine's load hits both
// alike. A caller that times Run times the workload's run and one socket
// round trip.
class WorkloadServer {
 public:
  WorkloadServer(const std::string& program, const std::string& workload);
  // Runs `units` units of the workload in the server and waits for it;
  // false, with why, when the server failed or is gone.
  bool Run(int units, std::string* error);

 private:
  std::string name_;
  Program program_;
};

// The resident set of a process in KiB (VmRSS), or -1.
long ResidentKib(pid_t pid);

// The processor time (user and system) a running process has used so far,
// in seconds, at the kernel's tick resolution; -1 when unknown.
double CpuSeconds(pid_t pid);

}  // namespace bench
}  // namespace pellucid

#endif  // PELLUCID_BENCH_BENCH_SUPPORT_H_
