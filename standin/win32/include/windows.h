// The few Windows types and KERNEL32 calls this project uses, for builds on
// POSIX systems. Implemented in kernel32.cc; the program's main() in
// winmain.cc calls wWinMain.
#ifndef PELLUCID_STANDIN_WIN32_WINDOWS_H_
#define PELLUCID_STANDIN_WIN32_WINDOWS_H_

#include <cstdint>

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

struct HINSTANCE__ {
  int unused;
};
typedef HINSTANCE__* HINSTANCE;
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
int WINAPI wWinMain(HINSTANCE hInstance,
                    HINSTANCE hPrevInstance,
                    LPWSTR lpCmdLine,
                    int nShowCmd);

#endif  // PELLUCID_STANDIN_WIN32_WINDOWS_H_
