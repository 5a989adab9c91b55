// The KERNEL32 calls of windows.h, over POSIX and Linux's /proc.

#include <sys/resource.h>
#include <unistd.h>
#include <windows.h>

#include <cstdint>
#include <cstdlib>
#include <cstdio>
#include <fstream>
#include <iterator>
#include <optional>
#include <string>
#include <vector>

#include "common/trace.h"
#include "common/utf8.h"
#include "common/windows_quoting.h"
#include "win32/kernel32_testing.h"

namespace {

// The user half of x86-64's 48-bit address space: what a process may map
// when nothing limits it.
constexpr uint64_t kUserAddressSpace = uint64_t{1} << 47;

std::string ReadFile(const char* path) {
  std::ifstream file(path, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(file),
                     std::istreambuf_iterator<char>());
}

std::wstring ToWide(const std::string& utf8) {
  const std::u32string code_points = standin::DecodeUtf8(utf8);
  return std::wstring(code_points.begin(), code_points.end());
}

// The process's argv from /proc/self/cmdline, quoted into one Windows
// command line, the program first.
std::wstring BuildCommandLine() {
  const std::string raw = ReadFile("/proc/self/cmdline");
  std::vector<std::wstring> argv;
  size_t begin = 0;
  while (begin < raw.size()) {
    size_t end = raw.find('\0', begin);
    if (end == std::string::npos) end = raw.size();
    argv.push_back(ToWide(raw.substr(begin, end - begin)));
    begin = end + 1;
  }
  std::wstring line;
  for (size_t i = 0; i < argv.size(); ++i) {
    if (i > 0) line += L' ';
    line += i == 0 ? standin::QuoteWindowsProgram(argv[i])
                   : standin::QuoteWindowsArgument(argv[i]);
  }
  return line;
}

// The bytes the process has mapped, from /proc/self/statm (its first field
// is the size in pages).
bool MappedBytes(uint64_t* bytes) {
  const std::string statm = ReadFile("/proc/self/statm");
  unsigned long long pages = 0;
  if (std::sscanf(statm.c_str(), "%llu", &pages) != 1) return false;
  const long page_size = sysconf(_SC_PAGESIZE);
  if (page_size <= 0) return false;
  *bytes = static_cast<uint64_t>(pages) * static_cast<uint64_t>(page_size);
  return true;
}

uint64_t AddressSpaceLimit() {
  rlimit limit = {};
  if (getrlimit(RLIMIT_AS, &limit) != 0 || limit.rlim_cur == RLIM_INFINITY ||
      static_cast<uint64_t>(limit.rlim_cur) > kUserAddressSpace) {
    return kUserAddressSpace;
  }
  return static_cast<uint64_t>(limit.rlim_cur);
}

// A run that must print the same figures every time (pellucid-host
// --seed) fixes the two that come from the process itself, through the
// environment: PELLUCID_STANDIN_PROCESS_ID=N, and
// PELLUCID_STANDIN_MEMORY_IN_USE=BYTES of a 2 GiB address space. A value
// that is not all digits, or out of range, is ignored.
std::optional<uint64_t> FixedFigure(const char* name, uint64_t maximum) {
  const char* text = std::getenv(name);
  if (!text || !*text) return std::nullopt;
  uint64_t value = 0;
  for (const char* c = text; *c; ++c) {
    if (*c < '0' || *c > '9') return std::nullopt;
    value = value * 10 + static_cast<uint64_t>(*c - '0');
    if (value > maximum) return std::nullopt;
  }
  return value;
}
constexpr uint64_t kFixedAddressSpace = uint64_t{1} << 31;

// What the tests have set in place of the real answers.
std::optional<uint32_t>& ProcessIdHook() {
  static std::optional<uint32_t> hook;
  return hook;
}
std::optional<standin::MemoryStatusForTesting>& MemoryStatusHook() {
  static std::optional<standin::MemoryStatusForTesting> hook;
  return hook;
}

}  // namespace

namespace standin {

void SetProcessIdForTesting(std::optional<uint32_t> process_id) {
  ProcessIdHook() = process_id;
}

void SetMemoryStatusForTesting(std::optional<MemoryStatusForTesting> status) {
  MemoryStatusHook() = status;
}

}  // namespace standin

BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName) {
  // Nothing to change on POSIX: libraries are not looked for in the current
  // directory.
  standin::TraceCall(
      "SetDllDirectoryW",
      standin::JsonQuote(std::wstring_view(lpPathName ? lpPathName : L"")));
  return TRUE;
}

LPWSTR WINAPI GetCommandLineW() {
  // Built once and kept for the life of the process, as Windows keeps its
  // copy.
  static std::wstring* const command_line =
      new std::wstring(BuildCommandLine());
  return command_line->data();
}

DWORD WINAPI GetCurrentProcessId() {
  if (ProcessIdHook()) return *ProcessIdHook();
  if (const std::optional<uint64_t> fixed =
          FixedFigure("PELLUCID_STANDIN_PROCESS_ID", UINT32_MAX)) {
    return static_cast<DWORD>(*fixed);
  }
  return static_cast<DWORD>(getpid());
}

BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer) {
  if (!lpBuffer || lpBuffer->dwLength != sizeof(MEMORYSTATUSEX)) return FALSE;
  const std::optional<standin::MemoryStatusForTesting>& hook =
      MemoryStatusHook();
  if (hook && hook->fails) return FALSE;
  const std::optional<uint64_t> fixed =
      FixedFigure("PELLUCID_STANDIN_MEMORY_IN_USE", kFixedAddressSpace);
  uint64_t mapped = fixed.value_or(0);
  if (!hook && !fixed && !MappedBytes(&mapped)) return FALSE;
  const uint64_t total = hook    ? hook->total_virtual
                         : fixed ? kFixedAddressSpace
                                 : AddressSpaceLimit();
  // Only the fields the program reads are filled; the rest are zero.
  const DWORD length = lpBuffer->dwLength;
  *lpBuffer = MEMORYSTATUSEX{};
  lpBuffer->dwLength = length;
  lpBuffer->ullTotalVirtual = total;
  lpBuffer->ullAvailVirtual =
      hook ? hook->avail_virtual : mapped < total ? total - mapped : 0;
  return TRUE;
}
