// Shows, on a real Windows API, the facts the renderer's memory report rests
// on: in a 32-bit program without the large-address-aware flag,
// GlobalMemoryStatusEx reports a total virtual address space of about 2 GiB,
// so "total - available", taken modulo 2^32 as a signed 32-bit integer, lies
// in 0..2^31-1. It also shows that a MEMORYSTATUSEX whose dwLength is not
// its size is rejected.
//
// Prints "key value" lines and one "FAIL ..." line per failed check; the exit
// code is the number of failed checks.

#include <windows.h>

#include <cstdint>
#include <cstdio>

namespace {

constexpr DWORDLONG kTwoGiB = DWORDLONG{1} << 31;
// Windows and Wine keep the lowest and the highest 64 KiB of the 2 GiB user
// range; a large-address-aware program would see 3 or 4 GiB instead.
constexpr DWORDLONG kLayoutSlack = DWORDLONG{64} << 20;

constexpr DWORD kWrongLengths[] = {0, 32, 63, 65, 128};

class Checks {
 public:
  void Check(bool ok, const char* what) {
    if (!ok) {
      std::printf("FAIL %s\n", what);
      ++failures_;
    }
  }
  int failures() const { return failures_; }

 private:
  int failures_ = 0;
};

// The figure the bridge sends: in-use address space modulo 2^32, as int32.
int32_t InUseFigure(const MEMORYSTATUSEX& status) {
  return static_cast<int32_t>(
      static_cast<uint32_t>(status.ullTotalVirtual - status.ullAvailVirtual));
}

bool ReadStatus(MEMORYSTATUSEX* status) {
  *status = MEMORYSTATUSEX{};
  status->dwLength = sizeof(MEMORYSTATUSEX);
  return GlobalMemoryStatusEx(status) != FALSE;
}

}  // namespace

int main() {
  Checks checks;
  std::printf("sizeof_MEMORYSTATUSEX %u\n",
              static_cast<unsigned>(sizeof(MEMORYSTATUSEX)));
  checks.Check(sizeof(MEMORYSTATUSEX) == 64, "MEMORYSTATUSEX is 64 bytes");

  const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(
      GetModuleHandleW(nullptr));
  const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(
      reinterpret_cast<const char*>(dos) + dos->e_lfanew);
  const bool large_address_aware =
      (nt->FileHeader.Characteristics & IMAGE_FILE_LARGE_ADDRESS_AWARE) != 0;
  std::printf("large_address_aware %s\n", large_address_aware ? "yes" : "no");
  checks.Check(!large_address_aware, "this probe is not large-address-aware");

  MEMORYSTATUSEX before;
  checks.Check(ReadStatus(&before), "GlobalMemoryStatusEx with dwLength 64 succeeds");
  std::printf("total_virtual %llu\n",
              static_cast<unsigned long long>(before.ullTotalVirtual));
  std::printf("avail_virtual %llu\n",
              static_cast<unsigned long long>(before.ullAvailVirtual));
  std::printf("in_use_figure %ld\n", static_cast<long>(InUseFigure(before)));
  checks.Check(before.ullTotalVirtual <= kTwoGiB &&
            before.ullTotalVirtual >= kTwoGiB - kLayoutSlack,
        "total virtual address space is about 2 GiB");
  checks.Check(before.ullAvailVirtual <= before.ullTotalVirtual,
        "available address space does not exceed the total");
  checks.Check(InUseFigure(before) >= 0 &&
            static_cast<DWORDLONG>(InUseFigure(before)) ==
                before.ullTotalVirtual - before.ullAvailVirtual,
        "the figure lies in 0..2^31-1 and equals total - available");

  for (DWORD length : kWrongLengths) {
    MEMORYSTATUSEX status{};
    status.dwLength = length;
    SetLastError(0);
    const BOOL ok = GlobalMemoryStatusEx(&status);
    const DWORD error = GetLastError();
    std::printf("dwLength_%lu %s error %lu\n", static_cast<unsigned long>(length),
                ok ? "accepted" : "rejected",
                static_cast<unsigned long>(error));
    checks.Check(!ok && error == ERROR_INVALID_PARAMETER,
          "a dwLength other than 64 is rejected with ERROR_INVALID_PARAMETER");
  }

  std::printf("failures %d\n", checks.failures());
  return checks.failures();
}
