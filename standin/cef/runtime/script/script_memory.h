// How much memory a renderer's script may use, and when it has run out.
//
// The product's renderer is a 32-bit Windows process built without the
// large-address-aware flag: 2 GiB of address space for libcef, Blink, the
// GPU client, thread stacks and script together. V8 lets a 32-bit
// renderer's heap grow to 1 GiB at most (less on a machine with under
// 4 GiB of memory), and that heap holds everything script makes. The
// stand-in gives script the same 1 GiB in two halves, because SpiderMonkey
// keeps script's data in two places:
//   - its garbage-collected heap (objects, short strings, the contexts
//     themselves): 512 MiB, which SpiderMonkey enforces (JSGC_MAX_BYTES);
//     an allocation beyond it fails with "out of memory";
//   - malloc'd memory (the characters of long strings, array elements,
//     array buffers): 512 MiB, which SpiderMonkey doesn't limit at all.
// Either half full is the renderer out of memory. The stand-in counts
// SpiderMonkey's 64-bit sizes, so a page reaches a limit somewhat sooner
// than on the 32-bit target, never later; 2,000 documents of the product
// take half of the first and a third of the second.
//
// Close to its limit SpiderMonkey collects again and again for little
// gain, and never fails. So the engine watches every collection
// (MemoryWatch) and declares the renderer out of memory as V8 does: after
// four collections in a row that ended with the heap above 80% of its limit
// and left script less than 40% of the time (V8's rule for ineffective
// mark-compacts near the heap limit, which measures the share by speeds
// rather than time), or when malloc'd memory is over its limit.
//
// Plain C++: no SpiderMonkey type appears here.
#ifndef CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_MEMORY_H_
#define CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_MEMORY_H_

#include <chrono>
#include <cstdint>

namespace cef_standin {
namespace script_internal {

inline constexpr uint64_t kScriptHeapLimitBytes = uint64_t{512} << 20;
inline constexpr uint64_t kScriptMallocLimitBytes = uint64_t{512} << 20;

// What the process holds from malloc now, on every thread: script's buffers
// and everything else the renderer allocates (a small part). Under
// AddressSanitizer, what the program asked for, without ASan's redzones
// and quarantine.
uint64_t MallocBytesInUse();

// Decides, collection by collection, whether script has run out of memory.
// Not thread-safe: the engine's thread calls it from SpiderMonkey's
// collection callback.
class MemoryWatch {
 public:
  using Clock = std::chrono::steady_clock;

  // A collection near the limit: ended with the heap at this percentage of
  // its limit or more...
  static constexpr int kHighHeapPercent = 80;
  // ...having left script less than this percentage of the time since the
  // previous collection ended.
  static constexpr int kLowScriptPercent = 40;
  // So many such collections in a row: out of memory.
  static constexpr int kIneffectiveCollections = 4;

  MemoryWatch(uint64_t heap_limit_bytes, uint64_t malloc_limit_bytes,
              Clock::time_point now = Clock::now());

  void CollectionStarted(Clock::time_point now);
  // `heap_bytes` and `malloc_bytes` are in use when the collection ended.
  // True when script has run out of memory; the count of ineffective
  // collections then starts again.
  bool CollectionEnded(Clock::time_point now, uint64_t heap_bytes,
                       uint64_t malloc_bytes);

 private:
  const uint64_t heap_limit_bytes_;
  const uint64_t malloc_limit_bytes_;
  Clock::time_point last_end_;
  Clock::time_point start_;
  int ineffective_ = 0;
};

}  // namespace script_internal
}  // namespace cef_standin

#endif  // CEF_STANDIN_RUNTIME_SCRIPT_SCRIPT_MEMORY_H_
