// Calls one function of a DLL that takes no arguments and returns an int,
// and prints "result N":
//   dll_stub_probe.exe PATH\libcef.dll cef_get_min_log_level
// Exits 2 when the DLL or the function can't be found.

#include <windows.h>

#include <cstdio>

int main(int argc, char** argv) {
  if (argc != 3) {
    std::fprintf(stderr, "usage: dll_stub_probe DLL FUNCTION\n");
    return 2;
  }
  HMODULE dll = LoadLibraryA(argv[1]);
  if (!dll) {
    std::fprintf(stderr, "cannot load %s (error %lu)\n", argv[1],
                 GetLastError());
    return 2;
  }
  using Function = int (*)();
  auto function = reinterpret_cast<Function>(
      reinterpret_cast<void*>(GetProcAddress(dll, argv[2])));
  if (!function) {
    std::fprintf(stderr, "%s exports no %s\n", argv[1], argv[2]);
    return 2;
  }
  std::printf("result %d\n", function());
  std::fflush(stdout);
  return 0;
}
