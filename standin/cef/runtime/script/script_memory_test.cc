/*
 * Checks the out-of-memory decision of MemoryWatch against invented clock times and byte counts,
 * and MallocBytesInUse against a real allocation. The decision tests move a time point forward by
 * hand and pass it to CollectionStarted and CollectionEnded in turn, so no test waits or depends
 * on the machine's speed. FirstOutOfMemory replays a list of collections through a fresh watch,
 * which keeps the count of ineffective collections from leaking between cases.
 */
#include "runtime/script/script_memory.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <memory>
#include <vector>

namespace cef_standin {
namespace script_internal {
namespace {

using std::chrono::milliseconds;

// With a limit of 1000, the 80% mark falls exactly on 800, so 799 and 800 test both sides of it.
constexpr uint64_t kHeapLimit = 1000;
constexpr uint64_t kMallocLimit = 500;

// A collection that took `collecting_ms` after `scripting_ms` of script,
// and what was in use when it ended.
struct Collection {
  int scripting_ms;
  int collecting_ms;
  uint64_t heap;
  // Zero by default, so that cases about the heap never trip the malloc limit.
  uint64_t malloced = 0;
};

// Runs `collections` through a watch; the index of the first that ran out
// of memory, or -1.
int FirstOutOfMemory(const std::vector<Collection>& collections) {
  // The watch must start from this same invented time: its default, the real clock's now, would
  // make the first intervals meaningless.
  auto now = MemoryWatch::Clock::time_point();
  MemoryWatch watch(kHeapLimit, kMallocLimit, now);
  for (size_t i = 0; i < collections.size(); ++i) {
    const Collection& collection = collections[i];
    now += milliseconds(collection.scripting_ms);
    watch.CollectionStarted(now);
    now += milliseconds(collection.collecting_ms);
    if (watch.CollectionEnded(now, collection.heap, collection.malloced))
      return static_cast<int>(i);
  }
  return -1;
}

TEST(MemoryWatchTest, DecidesAsV8DoesNearItsLimit) {
  const Collection kIneffective = {10, 90, 800};  // 80%, script 10%
  const Collection kFreedEnough = {10, 90, 799};
  const Collection kScriptMostly = {70, 30, 900};  // script 70%
  // Each collection here spans 100 ms, so script's milliseconds are its percentage: 39 is below
  // the 40% bound, while 40 isn't, as the comparison is strict.
  const Collection kJustIneffective = {39, 61, 800};
  const Collection kJustEffective = {40, 60, 800};
  const struct {
    const char* what;
    std::vector<Collection> collections;
    int first_out_of_memory;
  } kCases[] = {
      {"four ineffective collections in a row",
       {kIneffective, kIneffective, kIneffective, kIneffective},
       3},
      {"three are not enough", {kIneffective, kIneffective, kIneffective}, -1},
      {"script's share of 39% is low",
       {kJustIneffective, kJustIneffective, kJustIneffective, kJustIneffective},
       3},
      {"script's share of 40% is not",
       {kJustEffective, kJustEffective, kJustEffective, kJustEffective},
       -1},
      {"one that frees enough starts the count again",
       {kIneffective, kIneffective, kIneffective, kFreedEnough, kIneffective,
        kIneffective, kIneffective, kIneffective},
       7},
      {"so does one that leaves script most of the time",
       {kIneffective, kIneffective, kIneffective, kScriptMostly, kIneffective},
       -1},
      {"high but effective use goes on for ever",
       std::vector<Collection>(50, kScriptMostly), -1},
      {"malloc'd memory over its limit at once",
       {{1000, 1, 0, kMallocLimit + 1}},
       0},
      {"at the limit is not over it", {{1000, 1, 0, kMallocLimit}}, -1},
      {"a full heap that collections keep up with is not out of memory",
       {{1000, 1, kHeapLimit, kMallocLimit}},
       -1},
  };
  for (const auto& test : kCases) {
    EXPECT_EQ(FirstOutOfMemory(test.collections), test.first_out_of_memory)
        << test.what;
  }
}

TEST(MemoryWatchTest, CountsAgainAfterRunningOut) {
  auto now = MemoryWatch::Clock::time_point();
  MemoryWatch watch(kHeapLimit, kMallocLimit, now);
  int out_of_memory = 0;
  // Script gets 1 ms of every 10 and the heap stays at 90%, so the fourth and eighth collections
  // report out of memory; without the reset after the fourth, the fifth to eighth would all report
  // it too.
  for (int i = 0; i < 8; ++i) {
    now += milliseconds(1);
    watch.CollectionStarted(now);
    now += milliseconds(9);
    if (watch.CollectionEnded(now, 900, 0)) ++out_of_memory;
  }
  EXPECT_EQ(out_of_memory, 2);
}

TEST(MallocBytesInUseTest, SeesAnAllocationOfEightMebibytes) {
  constexpr size_t kSize = size_t{8} << 20;
  const uint64_t before = MallocBytesInUse();
  std::unique_ptr<char[]> block(new char[kSize]);
  block[0] = 1;
  block[kSize - 1] = 1;
  const uint64_t during = MallocBytesInUse();
  block.reset();
  const uint64_t after = MallocBytesInUse();
  EXPECT_GE(during, before + kSize);
  // Added rather than subtracted, because an unsigned difference would wrap to a huge number if
  // usage had grown.
  EXPECT_LE(after + kSize, during);
}

}  // namespace
}  // namespace script_internal
}  // namespace cef_standin
