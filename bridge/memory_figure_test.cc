// The figure of cef_check_browser_memory is the address space the process
// uses, in bytes: compared with the kernel's own count (VmSize) in a child
// process whose address space is limited below 2 GiB, as the 32-bit target's
// is. There the total (the limit) and the use differ by far more than the
// tolerance, so a figure that reported the total, what is available or
// another unit fails.
//
// The child runs the handler in libcef's context without the script engine:
// the engine can't start below 2 GiB (SpiderMonkey reserves that much when
// it starts), and this program never starts it.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>

#include "bridge/script_bridge_handler.h"
#include "include/cef_process_message.h"
#include "include/cef_v8.h"
#include "include/cef_values.h"
#include "messages/host_messages.h"
#include "testing/engineless_context.h"

namespace pellucid {
namespace {

constexpr int64_t kMiB = int64_t{1} << 20;
// The child's address-space limit: under the target's 2 GiB.
constexpr int64_t kAddressSpaceLimit = 1536 * kMiB;
// Mapped and written by the child between two reports, so that its use is
// well above what it starts with and the step must show in the figure.
constexpr int64_t kBlock = 256 * kMiB;
// How far the figure may lie outside the VmSize read just before and just
// after the call: room for what the call itself allocates.
constexpr int64_t kTolerance = 1 * kMiB;

// VmSize from /proc/self/status in bytes, or -1. Reads into a stack buffer:
// an allocation here could move the count it is meant to measure.
int64_t VmSize() {
  char text[8192];
  const int fd = open("/proc/self/status", O_RDONLY | O_CLOEXEC);
  if (fd < 0) return -1;
  size_t length = 0;
  ssize_t got;
  while ((got = read(fd, text + length, sizeof(text) - 1 - length)) > 0)
    length += static_cast<size_t>(got);
  close(fd);
  text[length] = '\0';
  const char* line = std::strstr(text, "\nVmSize:");
  long long kib = 0;
  if (!line || std::sscanf(line + 8, "%lld", &kib) != 1) return -1;
  return static_cast<int64_t>(kib) * 1024;
}

// One report and the kernel's count on either side of it.
struct Reading {
  int64_t before = -1;  // VmSize just before the call
  int64_t figure = -1;  // what the message carried
  int64_t after = -1;   // VmSize just after it
  std::string error;    // set when no figure was sent
};

Reading Report(ScriptBridgeHandler* handler,
               const cef_standin::RecordedOutput& sent) {
  const CefString name(kCheckBrowserMemoryFunction);
  const CefV8ValueList no_arguments;
  CefRefPtr<CefV8Value> retval;
  CefString exception;
  const size_t sent_before = sent.messages().size();
  Reading reading;
  reading.before = VmSize();
  handler->Execute(name, nullptr, no_arguments, retval, exception);
  reading.after = VmSize();

  if (!exception.empty()) {
    reading.error = "the call threw " + exception.ToString();
  } else if (sent.messages().size() != sent_before + 1) {
    reading.error = "the call sent no message";
  } else {
    const cef_standin::Entries& args = sent.messages().back().args;
    if (args.size() != 2 ||
        args[messages::kPropertyValueIndex].type != VTYPE_INT) {
      reading.error = "the report has no int at index 1";
    } else {
      reading.figure = args[messages::kPropertyValueIndex].int_value;
    }
  }
  return reading;
}

std::string MiB(int64_t bytes) {
  char text[32];
  std::snprintf(text, sizeof(text), "%.2f MiB",
                static_cast<double>(bytes) / kMiB);
  return text;
}

// What is wrong with `reading`, taken `when`, or "".
std::string Check(const char* when, const Reading& reading) {
  const std::string prefix = std::string(when) + ": ";
  if (!reading.error.empty()) return prefix + reading.error + "\n";
  if (reading.before < 0 || reading.after < 0)
    return prefix + "VmSize could not be read\n";
  if (reading.figure < reading.before - kTolerance ||
      reading.figure > reading.after + kTolerance) {
    return prefix + "the figure is " + MiB(reading.figure) +
           ", the process's VmSize " + MiB(reading.before) + " before and " +
           MiB(reading.after) + " after the call (tolerance " +
           MiB(kTolerance) + ")\n";
  }
  if (kAddressSpaceLimit - reading.figure < kBlock) {
    return prefix + "the figure " + MiB(reading.figure) + " is within " +
           MiB(kBlock) + " of the total " + MiB(kAddressSpaceLimit) + "\n";
  }
  return "";
}

// The child's whole run: what differed, or "" when every figure was right.
std::string CheckFiguresUnderALimit(std::string* measured) {
  const rlimit limit = {static_cast<rlim_t>(kAddressSpaceLimit),
                        static_cast<rlim_t>(kAddressSpaceLimit)};
  if (setrlimit(RLIMIT_AS, &limit) != 0)
    return std::string("setrlimit: ") + std::strerror(errno) + "\n";
  // Use and total must be far apart for the comparison to tell them apart.
  const int64_t start = VmSize();
  if (start < 0 || start + 2 * kBlock > kAddressSpaceLimit) {
    return "the child starts at VmSize " + MiB(start) +
           ", too close to the limit " + MiB(kAddressSpaceLimit) + "\n";
  }

  cef_standin::ScopedEnginelessContext calling;
  if (!calling.active()) return "libcef gave no context without the engine\n";
  CefRefPtr<CefV8Context> context = CefV8Context::GetCurrentContext();
  if (!context || !context->GetFrame())
    return "the current context has no frame\n";
  CefRefPtr<ScriptBridgeHandler> handler = new ScriptBridgeHandler();
  // A context without a global gets no function; the reports go through the
  // frame of the calling context, as a page's calls do.
  handler->RegisterBridgeFunctions(context->GetBrowser(), context->GetFrame(),
                                   context);

  const Reading at_start = Report(handler.get(), calling.output());
  void* block = mmap(nullptr, kBlock, PROT_READ | PROT_WRITE,
                     MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
  if (block == MAP_FAILED)
    return std::string("mmap of the block: ") + std::strerror(errno) + "\n";
  std::memset(block, 0x5a, kBlock);
  const Reading with_block = Report(handler.get(), calling.output());
  munmap(block, kBlock);

  std::string failures =
      Check("at start", at_start) + Check("with the block mapped", with_block);
  if (failures.empty()) {
    const int64_t step = with_block.figure - at_start.figure;
    if (step < kBlock - kTolerance || step > kBlock + kTolerance) {
      failures +=
          "mapping " + MiB(kBlock) + " moved the figure by " + MiB(step) + "\n";
    }
  }
  *measured = "limit " + MiB(kAddressSpaceLimit) + "; at start figure " +
              MiB(at_start.figure) + ", VmSize " + MiB(at_start.after) +
              "; with the block figure " + MiB(with_block.figure) +
              ", VmSize " + MiB(with_block.after);
  return failures;
}

TEST(MemoryFigureTest, IsTheAddressSpaceInUseUnderALimit) {
  std::fflush(nullptr);  // nothing buffered is written twice
  const pid_t child = fork();
  ASSERT_NE(child, -1) << std::strerror(errno);
  if (child == 0) {
    std::string measured;
    const std::string failures = CheckFiguresUnderALimit(&measured);
    std::fprintf(stderr, "memory figure: %s\n%s", measured.c_str(),
                 failures.c_str());
    _exit(failures.empty() ? 0 : 1);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child) << std::strerror(errno);
  ASSERT_TRUE(WIFEXITED(status))
      << "the child ended by signal " << WTERMSIG(status);
  const int exit_code = WEXITSTATUS(status);
  EXPECT_EQ(exit_code, 0) << "the child's lines on stderr say what differed";
}

}  // namespace
}  // namespace pellucid
