// Test hooks of the KERNEL32 stand-in: what GetCurrentProcessId and
// GlobalMemoryStatusEx answer, set by a test, so that the program's handling
// of values this machine never gives (process ids of 2^16 and more, as
// Windows has them; a failing memory status; exact figures at the edges of
// a 32-bit int) can be tested exactly. The program calls KERNEL32 as it
// always does; only the stand-in's answers change.
//
// Not thread-safe: set from the thread that makes the calls, before them.
// A ScopedKernel32ForTesting restores the real answers when it goes.
#ifndef STANDIN_WIN32_KERNEL32_TESTING_H_
#define STANDIN_WIN32_KERNEL32_TESTING_H_

#include <cstdint>
#include <optional>

namespace standin {

// What GlobalMemoryStatusEx fills in (ullTotalVirtual, ullAvailVirtual), or
// that it fails (returns FALSE and leaves the structure as it was).
struct MemoryStatusForTesting {
  bool fails = false;
  uint64_t total_virtual = 0;
  uint64_t avail_virtual = 0;
};

// None: the real answer (getpid(), /proc/self/statm and RLIMIT_AS).
void SetProcessIdForTesting(std::optional<uint32_t> process_id);
void SetMemoryStatusForTesting(std::optional<MemoryStatusForTesting> status);

class ScopedKernel32ForTesting {
 public:
  ScopedKernel32ForTesting() = default;
  ScopedKernel32ForTesting(const ScopedKernel32ForTesting&) = delete;
  ScopedKernel32ForTesting& operator=(const ScopedKernel32ForTesting&) = delete;
  ~ScopedKernel32ForTesting() {
    SetProcessIdForTesting(std::nullopt);
    SetMemoryStatusForTesting(std::nullopt);
  }
};

}  // namespace standin

#endif  // STANDIN_WIN32_KERNEL32_TESTING_H_
