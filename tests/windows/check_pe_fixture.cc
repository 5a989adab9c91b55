// A program of the wrong form for check_pe.py's negative test (see
// CMakeLists.txt); it is never run.
#include <windows.h>

int main() { return MessageBeep(MB_OK) ? 0 : 1; }
