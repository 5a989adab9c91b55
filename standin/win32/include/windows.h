// The few Windows types and KERNEL32 calls this project uses, for builds on
// POSIX systems. Implemented in kernel32.cc; the program's main() in
// winmain.cc calls wWinMain.
#ifndef PELLUCID_STANDIN_WIN32_WINDOWS_H_
#define PELLUCID_STANDIN_WIN32_WINDOWS_H_

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <utility>

#define WINAPI
#define APIENTRY WINAPI

#ifndef TRUE
#define TRUE 1
#endif
#ifndef FALSE
#define FALSE 0
#endif

typedef int BOOL;
typedef uint32_t DWORD;
typedef uint64_t DWORDLONG;
typedef wchar_t WCHAR;
typedef WCHAR* LPWSTR;
typedef const WCHAR* LPCWSTR;

// A module handle. A POSIX program has none: the stand-in's stands for the
// program and carries its arguments, since that is what CEF's start-up needs
// of a process on Linux (CefMainArgs(argc, argv)). It converts to any
// {argc, argv} aggregate, such as CEF's cef_main_args_t, from which a
// CefMainArgs is made; null (nullptr) has no arguments.
class HINSTANCE {
 public:
  HINSTANCE() = default;
  HINSTANCE(std::nullptr_t) {}
  HINSTANCE(int argc, char** argv) : argc_(argc), argv_(argv) {}

  template <typename MainArgs,
            typename = std::enable_if_t<std::is_aggregate_v<MainArgs>>,
            typename = decltype(MainArgs{std::declval<int>(),
                                         std::declval<char**>()})>
  operator MainArgs() const {
    return MainArgs{argc_, argv_};
  }

  bool operator==(std::nullptr_t) const { return argv_ == nullptr; }
  bool operator!=(std::nullptr_t) const { return argv_ != nullptr; }

 private:
  int argc_ = 0;
  char** argv_ = nullptr;
};
typedef HINSTANCE HMODULE;

typedef struct _MEMORYSTATUSEX {
  DWORD dwLength;
  DWORD dwMemoryLoad;
  DWORDLONG ullTotalPhys;
  DWORDLONG ullAvailPhys;
  DWORDLONG ullTotalPageFile;
  DWORDLONG ullAvailPageFile;
  DWORDLONG ullTotalVirtual;
  DWORDLONG ullAvailVirtual;
  DWORDLONG ullAvailExtendedVirtual;
} MEMORYSTATUSEX, *LPMEMORYSTATUSEX;

// Sets the directory searched for libraries after the program's own; an
// empty string takes the current directory out of the search order.
BOOL WINAPI SetDllDirectoryW(LPCWSTR lpPathName);

// The process's whole command line, program first, quoted by Windows rules.
// The text is owned by the process and lives until it ends.
LPWSTR WINAPI GetCommandLineW();

DWORD WINAPI GetCurrentProcessId();

// Fills `lpBuffer`, whose dwLength must be sizeof(MEMORYSTATUSEX); returns
// FALSE otherwise.
BOOL WINAPI GlobalMemoryStatusEx(LPMEMORYSTATUSEX lpBuffer);

// The program's entry point, defined by the program.
int WINAPI wWinMain(HINSTANCE hInstance, HINSTANCE hPrevInstance,
                    LPWSTR lpCmdLine, int nShowCmd);

#endif  // PELLUCID_STANDIN_WIN32_WINDOWS_H_
