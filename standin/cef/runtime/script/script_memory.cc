#include "runtime/script/script_memory.h"

#include <malloc.h>

#if defined(__has_feature)
#if __has_feature(address_sanitizer)
#define STANDIN_UNDER_ASAN 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__)
#define STANDIN_UNDER_ASAN 1
#endif

#if defined(STANDIN_UNDER_ASAN)
#include <sanitizer/allocator_interface.h>
#endif

namespace cef_standin {
namespace script_internal {

uint64_t MallocBytesInUse() {
#if defined(STANDIN_UNDER_ASAN)
  // ASan's allocator serves every malloc; glibc's arenas stay empty.
  return __sanitizer_get_current_allocated_bytes();
#else
  // Small blocks in the arenas, and the large ones malloc maps on its own.
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
#endif
}

MemoryWatch::MemoryWatch(uint64_t heap_limit_bytes, uint64_t malloc_limit_bytes,
                         Clock::time_point now)
    : heap_limit_bytes_(heap_limit_bytes),
      malloc_limit_bytes_(malloc_limit_bytes),
      last_end_(now),
      start_(now) {}

void MemoryWatch::CollectionStarted(Clock::time_point now) { start_ = now; }

bool MemoryWatch::CollectionEnded(Clock::time_point now, uint64_t heap_bytes,
                                  uint64_t malloc_bytes) {
  // In whole units, so that 40% is 40% exactly.
  const auto script_time = start_ - last_end_;
  const auto total_time = now - last_end_;
  last_end_ = now;
  const bool ineffective =
      heap_bytes * 100 >= heap_limit_bytes_ * kHighHeapPercent &&
      script_time.count() * 100 < total_time.count() * kLowScriptPercent;
  ineffective_ = ineffective ? ineffective_ + 1 : 0;
  if (malloc_bytes > malloc_limit_bytes_ ||
      ineffective_ >= kIneffectiveCollections) {
    ineffective_ = 0;
    return true;
  }
  return false;
}

}  // namespace script_internal
}  // namespace cef_standin
