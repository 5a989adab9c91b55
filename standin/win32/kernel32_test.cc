/*
 * Tests the Windows-style calls against what POSIX reports for the same process, and the quoting
 * that joins an argv into one command line. The quoting tests split a joined line again and pin
 * exact strings. The memory tests change the process's real state, its address-space limit or its
 * mappings, and expect the figures to follow. The last two tests replace the figures, first
 * through hooks, then through environment variables. Limits, hooks and environment belong to the
 * whole process, so the tests put them back for those that follow.
 */
#include <sys/mman.h>
#include <sys/resource.h>
#include <unistd.h>
#include <windows.h>

#include <cstdint>
#include <string>
#include <vector>

#include "common/trace.h"
#include "common/windows_quoting.h"
#include "gtest/gtest.h"
#include "runtime/core/command_line_impl.h"
#include "win32/kernel32_testing.h"

namespace {

constexpr uint64_t kMiB = uint64_t{1} << 20;

// The way GetCommandLineW joins an argv, split again by CEF's rules.
TEST(WindowsQuotingTest, SplittingGivesBackTheArguments) {
  // The rows mix spaces, tabs, quotes, backslashes and text beyond ASCII. An empty argument must
  // be written as a quoted pair or it would vanish in the split: the fourth row has to come back
  // as four entries.
  const std::vector<std::vector<std::u16string>> kArgvs = {
      {u"/bin/p"},
      {u"/opt/my app/p", u"--type=renderer"},
      {u"p", u"--type=renderer ", u" lead", u"tab\there"},
      {u"p", u"", u"x", u""},
      {u"p", u"say \"hi\"", u"\"", u"\"\"", u"a\"\"b"},
      {u"p", uR"(C:\dir\)", uR"(a\\b)", uR"(\\server\share\)", uR"(\")",
       uR"(\\")", u"end\\"},
      {u"p", u"\u00e9\u20ac \U0001F600"},
  };
  for (const auto& argv : kArgvs) {
    SCOPED_TRACE(testing::PrintToString(argv));
    std::u16string line = standin::QuoteWindowsProgram(argv[0]);
    for (size_t i = 1; i < argv.size(); ++i)
      line += u" " + standin::QuoteWindowsArgument(argv[i]);

    EXPECT_EQ(cef_standin::SplitWindowsCommandLine(line), argv);
  }
}

TEST(WindowsQuotingTest, QuotesOnlyWhereNeeded) {
  EXPECT_EQ(standin::QuoteWindowsArgument(std::u16string(u"--type=gpu")),
            u"--type=gpu");
  EXPECT_EQ(standin::QuoteWindowsArgument(std::u16string(uR"(a\b)")),
            uR"(a\b)");
  // The last backslash is doubled because the closing quote follows it; a single one would escape
  // that quote. In a\b above, no quote follows, so it stays single.
  EXPECT_EQ(standin::QuoteWindowsArgument(std::u16string(uR"(a b\)")),
            uR"("a b\\")");
  // The backslash before the quote is doubled and the quote gets one of its own, which makes
  // three.
  EXPECT_EQ(standin::QuoteWindowsArgument(std::u16string(uR"(a\"b)")),
            uR"("a\\\"b")");
  EXPECT_EQ(standin::QuoteWindowsArgument(std::u16string()), u"\"\"");
  EXPECT_EQ(standin::QuoteWindowsProgram(std::u16string(uR"(C:\a b\p.exe)")),
            uR"("C:\a b\p.exe")");
}

TEST(Kernel32Test, SetDllDirectoryWSucceedsAndIsTraced) {
  // The trace outlives a single test, and the check below compares the complete list, so earlier
  // calls must go first.
  standin::ClearTraceForTesting();

  EXPECT_EQ(SetDllDirectoryW(L""), TRUE);
  EXPECT_EQ(SetDllDirectoryW(L"C:\\lib \u00e9"), TRUE);

  EXPECT_EQ(standin::TracedCalls(),
            (std::vector<std::string>{
                R"(call SetDllDirectoryW "")",
                R"(call SetDllDirectoryW "C:\\lib \u00e9")",
            }));
}

TEST(Kernel32Test, ProcessIdAndCommandLineOfThisProcess) {
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  const wchar_t* line = GetCommandLineW();
  ASSERT_NE(line, nullptr);
  EXPECT_EQ(line, GetCommandLineW());  // one text for the whole process
  EXPECT_NE(line[0], L'\0');
}

TEST(Kernel32Test, GlobalMemoryStatusExWantsItsOwnSize) {
  // 63 and 65 lie on either side of the accepted size, 64: a larger structure is refused as well
  // as a smaller one.
  for (DWORD length : {0u, 32u, 63u, 65u, 128u}) {
    SCOPED_TRACE(length);
    MEMORYSTATUSEX status = {};
    status.dwLength = length;
    EXPECT_EQ(GlobalMemoryStatusEx(&status), FALSE);
    EXPECT_EQ(status.ullTotalVirtual, 0u);
  }
  EXPECT_EQ(GlobalMemoryStatusEx(nullptr), FALSE);
  EXPECT_EQ(sizeof(MEMORYSTATUSEX), 64u);
}

// Sets dwLength first, since the call refuses other sizes. It uses EXPECT because ASSERT cannot
// return from a function with a result; after a failure the caller gets zeroed figures.
MEMORYSTATUSEX ReadStatus() {
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  EXPECT_EQ(GlobalMemoryStatusEx(&status), TRUE);
  return status;
}

TEST(Kernel32Test, TotalVirtualIsTheAddressSpaceLimit) {
  rlimit saved = {};
  ASSERT_EQ(getrlimit(RLIMIT_AS, &saved), 0);

  rlimit unlimited = saved;
  // A process may raise its soft limit as far as the hard one. If the hard limit is finite, the
  // 2^47 check is skipped.
  unlimited.rlim_cur = saved.rlim_max;
  if (unlimited.rlim_cur == RLIM_INFINITY &&
      setrlimit(RLIMIT_AS, &unlimited) == 0) {
    EXPECT_EQ(ReadStatus().ullTotalVirtual, uint64_t{1} << 47);
  }

  // A limit above what the process maps now (sanitizers map a lot).
  const MEMORYSTATUSEX before = ReadStatus();
  // Available is total minus mapped, so this subtraction gives back the mapped bytes. The new
  // limit leaves 4 GiB above them, room for allocations made while it holds.
  const uint64_t mapped = before.ullTotalVirtual - before.ullAvailVirtual;
  rlimit limited = saved;
  limited.rlim_cur = static_cast<rlim_t>(mapped + 4096 * kMiB);
  if (saved.rlim_max != RLIM_INFINITY && limited.rlim_cur > saved.rlim_max)
    GTEST_SKIP() << "the hard limit leaves no room";
  ASSERT_EQ(setrlimit(RLIMIT_AS, &limited), 0);
  const MEMORYSTATUSEX status = ReadStatus();
  // Restored before the figures are checked, so the checks already run under the old limit.
  ASSERT_EQ(setrlimit(RLIMIT_AS, &saved), 0);

  EXPECT_EQ(status.ullTotalVirtual, static_cast<uint64_t>(limited.rlim_cur));
  EXPECT_LE(status.ullAvailVirtual, status.ullTotalVirtual);
}

TEST(Kernel32Test, AvailVirtualShrinksByWhatIsMapped) {
  constexpr uint64_t kMapping = 256 * kMiB;
  const MEMORYSTATUSEX before = ReadStatus();
  // PROT_NONE and MAP_NORESERVE take address space without using memory, which is enough to raise
  // the mapped size. Available must drop by 240 to 272 MiB.
  void* mapping = mmap(nullptr, kMapping, PROT_NONE,
                       MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
  ASSERT_NE(mapping, MAP_FAILED);
  const MEMORYSTATUSEX during = ReadStatus();
  munmap(mapping, kMapping);

  EXPECT_EQ(during.ullTotalVirtual, before.ullTotalVirtual);
  // Other mappings may come and go meanwhile, but not by this much.
  EXPECT_GE(before.ullAvailVirtual - during.ullAvailVirtual,
            kMapping - 16 * kMiB);
  EXPECT_LE(before.ullAvailVirtual - during.ullAvailVirtual,
            kMapping + 16 * kMiB);
}

// The test hooks answer while set, and the real answers come back when
// their scope ends.
TEST(Kernel32Test, TestHooksAnswerUntilTheirScopeEnds) {
  {
    standin::ScopedKernel32ForTesting kernel32;
    standin::SetProcessIdForTesting(0x80000000u);
    // Hook figures are returned as given: available is 3 MiB here, not total less what is mapped.
    standin::SetMemoryStatusForTesting(
        standin::MemoryStatusForTesting{false, 5 * kMiB, 3 * kMiB});
    EXPECT_EQ(GetCurrentProcessId(), 0x80000000u);
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalVirtual, 5 * kMiB);
    EXPECT_EQ(status.ullAvailVirtual, 3 * kMiB);
    standin::SetMemoryStatusForTesting(standin::MemoryStatusForTesting{true});
    // A nonzero mark, because zero would look the same as a cleared structure.
    status.ullTotalVirtual = 7;
    EXPECT_FALSE(GlobalMemoryStatusEx(&status));
    EXPECT_EQ(status.ullTotalVirtual, 7u);  // left as it was
  }
  EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
  MEMORYSTATUSEX status = {};
  status.dwLength = sizeof(status);
  ASSERT_TRUE(GlobalMemoryStatusEx(&status));
  EXPECT_GT(status.ullTotalVirtual, status.ullAvailVirtual);
}

// A run that must print the same figures (pellucid-host --seed) fixes
// them through the environment; a value that is not a number in range
// leaves the real answer.
TEST(Kernel32Test, TheEnvironmentCanFixTheProcessIdAndTheMemoryInUse) {
  struct Case {
    const char* process_id;
    const char* memory_in_use;
    bool fixed;
  };
  // The second row holds the largest values accepted, 2^32 - 1 and 2^31; the latter uses up the
  // whole fixed space, so available is 0. The third row is one above each.
  for (const Case& c : {Case{"4242", "67108864", true},
                        Case{"4294967295", "2147483648", true},
                        Case{"4294967296", "2147483649", false},
                        Case{"42x", "-1", false}, Case{"", "", false}}) {
    SCOPED_TRACE(c.process_id);
    // The variables are read again on each call, so overwriting them takes effect at once.
    setenv("PELLUCID_STANDIN_PROCESS_ID", c.process_id, 1);
    setenv("PELLUCID_STANDIN_MEMORY_IN_USE", c.memory_in_use, 1);
    MEMORYSTATUSEX status = {};
    status.dwLength = sizeof(status);
    ASSERT_TRUE(GlobalMemoryStatusEx(&status));
    if (c.fixed) {
      EXPECT_EQ(GetCurrentProcessId(), std::stoull(c.process_id));
      EXPECT_EQ(status.ullTotalVirtual, uint64_t{1} << 31);
      EXPECT_EQ(status.ullTotalVirtual - status.ullAvailVirtual,
                std::stoull(c.memory_in_use));
    } else {
      EXPECT_EQ(GetCurrentProcessId(), static_cast<DWORD>(getpid()));
      EXPECT_NE(status.ullTotalVirtual, uint64_t{1} << 31);
    }
  }
  unsetenv("PELLUCID_STANDIN_PROCESS_ID");
  unsetenv("PELLUCID_STANDIN_MEMORY_IN_USE");
}

}  // namespace
