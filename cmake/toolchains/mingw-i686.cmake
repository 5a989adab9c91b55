# Cross build for 32-bit x86 Windows with Debian's mingw-w64 (win32 threads).
#   cmake --preset mingw    (or -DCMAKE_TOOLCHAIN_FILE=cmake/toolchains/mingw-i686.cmake)

set(CMAKE_SYSTEM_NAME Windows)
set(CMAKE_SYSTEM_PROCESSOR x86)

set(_pellucid_mingw_prefix i686-w64-mingw32)
set(CMAKE_C_COMPILER ${_pellucid_mingw_prefix}-gcc)
set(CMAKE_CXX_COMPILER ${_pellucid_mingw_prefix}-g++)
set(CMAKE_RC_COMPILER ${_pellucid_mingw_prefix}-windres)
set(CMAKE_AR ${_pellucid_mingw_prefix}-ar CACHE FILEPATH "")
set(CMAKE_RANLIB ${_pellucid_mingw_prefix}-ranlib CACHE FILEPATH "")

set(CMAKE_FIND_ROOT_PATH /usr/${_pellucid_mingw_prefix})
set(CMAKE_FIND_ROOT_PATH_MODE_PROGRAM NEVER)
set(CMAKE_FIND_ROOT_PATH_MODE_LIBRARY ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_INCLUDE ONLY)
set(CMAKE_FIND_ROOT_PATH_MODE_PACKAGE ONLY)

# Every executable of this build (-municode, the wide entry point, is set on
# the targets that have one: the compiler checks link a plain main):
#   -static            libstdc++, libgcc and winpthread linked in, so the program
#                      imports only KERNEL32.dll and msvcrt.dll
#   --no-insert-timestamp  no link time in the PE header: byte-identical rebuilds
#   --dynamicbase, --nxcompat  ASLR and DEP, stated rather than left to the
#                      binutils default
# The GUI subsystem comes from WIN32 on the executable target.
set(CMAKE_EXE_LINKER_FLAGS_INIT
    "-static -Wl,--no-insert-timestamp -Wl,--dynamicbase,--nxcompat")
# DLLs (the stand-in libcef.dll) likewise carry their C++ runtime inside.
set(CMAKE_SHARED_LINKER_FLAGS_INIT
    "-static -Wl,--no-insert-timestamp -Wl,--dynamicbase,--nxcompat")

# Paths of the build tree must not leak into the binary (assert texts, debug
# info): map them to fixed names.
set(CMAKE_C_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
set(CMAKE_CXX_FLAGS_INIT "-ffile-prefix-map=${CMAKE_SOURCE_DIR}=.")
