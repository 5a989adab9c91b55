# Builds Pellucid.exe on the CEF binary distribution at CEF_ROOT (found by
# cmake/CefRoot.cmake): every Windows build, MSVC or mingw, goes this way.
#
#   cmake --preset mingw                                  (mingw-w64, Ninja)
#   cmake -S . -B build\cef -A Win32 -DCEF_ROOT=C:\cef\... (Visual Studio)
#
# The distribution's own CMake support (cmake/FindCEF.cmake) describes CEF's
# flags and files, and libcef_dll_wrapper is built from its sources. This file
# turns that into the targets the product links:
#   pellucid_cef        - CEF's headers, libcef_dll_wrapper and libcef
#   pellucid_win32      - empty: the real <windows.h> and KERNEL32
#   pellucid_win32_main - empty: the C runtime calls wWinMain itself
# and defines pellucid_cef_executable(), which app/CMakeLists.txt calls on
# Pellucid where it creates the target.
#
# libcef is the distribution's libcef.lib when it has one (Release/ and
# Debug/); its binaries and resources are then copied beside Pellucid.exe on
# every build. The public part of a distribution has no binaries: the build
# then links the import library of our stand-in libcef.dll
# (standin/cef/dll), which it builds in its own binary directory, and copies
# nothing. Nothing is ever written into CEF_ROOT.

if(NOT WIN32)
  message(FATAL_ERROR
    "cmake/RealCef.cmake builds the Windows executable: configure with MSVC "
    "(-A Win32) or with cmake/toolchains/mingw-i686.cmake")
endif()
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR
    "Pellucid.exe is a 32-bit program and the CEF distribution must be the "
    "Windows 32-bit one: configure with -A Win32 or an i686 toolchain")
endif()

# The sub-process runs without CEF's sandbox: the entry passes no sandbox
# information, so cef_sandbox.lib is neither needed nor linked. The host
# sets CefSettings.no_sandbox accordingly.
set(USE_SANDBOX OFF CACHE BOOL "Link CEF's sandbox library" FORCE)
set(USE_SANDBOX OFF)
if(MINGW)
  # ATL is MSVC's; CEF's files would look for it in a Visual Studio install.
  set(USE_ATL OFF CACHE BOOL "Use ATL" FORCE)
endif()
# The wrapper is built with the static C runtime; the product matches it.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
get_property(_pellucid_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT _pellucid_multi_config AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Debug or Release" FORCE)
endif()

# cef_variables.cmake empties CMAKE_CXX_FLAGS and its Debug and Release forms
# under Ninja, so that CEF's own flags alone apply to CEF's targets. The
# product keeps the toolchain's flags (optimisation, NDEBUG, the prefix maps
# that keep build paths out of the binary): they are put back after CEF's
# files are read.
set(_pellucid_kept_flags CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_DEBUG
    CMAKE_CXX_FLAGS_RELEASE)
foreach(_flags IN LISTS _pellucid_kept_flags)
  set(_pellucid_kept_${_flags} "${${_flags}}")
endforeach()

list(APPEND CMAKE_MODULE_PATH "${CEF_ROOT}/cmake")
find_package(CEF REQUIRED)

if(MINGW)
  # CEF's flags are MSVC's. The wrapper is plain C++ over libcef's C API, so
  # g++ builds it with the toolchain's flags, kept for it too, and two of its
  # own: CEF's Windows headers use strlen without <cstring> (MSVC's headers
  # bring it in), and GCC warns of every NO_SANITIZE("cfi-icall").
  # libcef.lib is an import library, which GNU ld links as well.
  foreach(_flags IN LISTS _pellucid_kept_flags)
    set(${_flags} "${_pellucid_kept_${_flags}}")
  endforeach()
  set(CEF_COMPILER_FLAGS "")
  set(CEF_COMPILER_FLAGS_DEBUG "")
  set(CEF_COMPILER_FLAGS_RELEASE "")
  set(CEF_C_COMPILER_FLAGS "")
  set(CEF_CXX_COMPILER_FLAGS "SHELL:-include string.h" -Wno-attributes)
  set(CEF_LINKER_FLAGS "")
  set(CEF_LINKER_FLAGS_DEBUG "")
  set(CEF_LINKER_FLAGS_RELEASE "")
  set(CEF_SHARED_LINKER_FLAGS "")
  set(CEF_EXE_LINKER_FLAGS "")
  list(TRANSFORM CEF_STANDARD_LIBS REPLACE "\\.lib$" "")
  # The distribution's path stays out of the binaries as the project's does
  # (the wrapper's check messages carry their file names).
  add_compile_options("-ffile-prefix-map=${CEF_ROOT}=cef")
endif()

# Pellucid.exe reserves 0.5 MiB of stack for every thread, as CEF's
# cef_win.h asks of 32-bit executables; the entry moves its main thread onto
# a larger stack with CefRunWinMainWithPreferredStackSize. (CEF's own
# /STACK:0x8000 is 32 KiB, not the 0.5 MiB its comment names.) No
# large-address-aware flag: the bridge's memory figure needs the 2 GiB
# address space.
set(PELLUCID_STACK_RESERVE 0x80000)
if(MSVC)
  list(FILTER CEF_EXE_LINKER_FLAGS EXCLUDE REGEX "^/(STACK:|LARGEADDRESSAWARE)")
  list(APPEND CEF_EXE_LINKER_FLAGS /STACK:${PELLUCID_STACK_RESERVE})
endif()

PRINT_CEF_CONFIG()

add_subdirectory(${CEF_LIBCEF_DLL_WRAPPER_PATH} libcef_dll_wrapper)

foreach(_flags IN LISTS _pellucid_kept_flags)
  set(${_flags} "${_pellucid_kept_${_flags}}")
endforeach()

if(EXISTS "${CEF_LIB_RELEASE}" OR EXISTS "${CEF_LIB_DEBUG}")
  set(PELLUCID_CEF_BINARIES ON)
  ADD_LOGICAL_TARGET("libcef_lib" "${CEF_LIB_DEBUG}" "${CEF_LIB_RELEASE}")
  set(_pellucid_libcef libcef_lib)
else()
  set(PELLUCID_CEF_BINARIES OFF)
  message(STATUS "CEF_ROOT has no libcef.lib: linking the stand-in libcef.dll")
  add_subdirectory(${PROJECT_SOURCE_DIR}/standin/cef/dll
                   ${PROJECT_BINARY_DIR}/standin/cef/dll)
  set(_pellucid_libcef cef_standin_dll)
endif()

add_library(pellucid_cef INTERFACE)
# SYSTEM: the product's warnings-as-errors are for its own code.
target_include_directories(pellucid_cef SYSTEM INTERFACE "${CEF_INCLUDE_PATH}")
target_compile_definitions(pellucid_cef INTERFACE ${CEF_COMPILER_DEFINES}
  $<$<CONFIG:Debug>:${CEF_COMPILER_DEFINES_DEBUG}>
  $<$<CONFIG:Release>:${CEF_COMPILER_DEFINES_RELEASE}>)
target_link_libraries(pellucid_cef INTERFACE
                      libcef_dll_wrapper ${_pellucid_libcef} ${CEF_STANDARD_LIBS})

add_library(pellucid_win32 INTERFACE)
add_library(pellucid_win32_main INTERFACE)

# What the executable `target` needs of CEF: the stack reserve and CEF's
# linker flags as filtered above, and, with a distribution that has
# binaries, libcef and the CEF resources beside it, refreshed before every
# link of `target` (so building only `target` copies them too).
#
# The executable ships without symbols or debug information; they go to a
# file beside it: `target`.pdb (MSVC; the executable names it without its
# directory) or `target`.exe.debug (mingw; the executable's .gnu_debuglink
# names it and carries its CRC, as gdb and other debuggers look for it).
function(pellucid_cef_executable target)
  if(MSVC)
    target_link_options(${target} PRIVATE ${CEF_EXE_LINKER_FLAGS}
                        $<$<CONFIG:Debug>:${CEF_EXE_LINKER_FLAGS_DEBUG}>
                        $<$<CONFIG:Release>:${CEF_EXE_LINKER_FLAGS_RELEASE}>
                        /DEBUG /OPT:REF /OPT:ICF /PDBALTPATH:%_PDB%)
  else()
    target_link_options(${target} PRIVATE
                        "LINKER:--stack,${PELLUCID_STACK_RESERVE}")
    # objcopy stamps the PE header with the time unless SOURCE_DATE_EPOCH
    # names one: 0, as the linker leaves it (--no-insert-timestamp).
    set(_objcopy ${CMAKE_COMMAND} -E env SOURCE_DATE_EPOCH=0 ${CMAKE_OBJCOPY})
    add_custom_command(TARGET ${target} POST_BUILD
      COMMAND ${_objcopy} --only-keep-debug $<TARGET_FILE_NAME:${target}>
              $<TARGET_FILE_NAME:${target}>.debug
      COMMAND ${_objcopy} --strip-all
              --add-gnu-debuglink=$<TARGET_FILE_NAME:${target}>.debug
              $<TARGET_FILE_NAME:${target}>
      WORKING_DIRECTORY $<TARGET_FILE_DIR:${target}>
      COMMENT "Moving the debug information of ${target} beside it"
      VERBATIM)
  endif()
  if(NOT PELLUCID_CEF_BINARIES)
    return()
  endif()

  get_target_property(_dir ${target} RUNTIME_OUTPUT_DIRECTORY)
  if(NOT _dir)
    set(_dir "${CMAKE_CURRENT_BINARY_DIR}")
  endif()
  get_property(_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
  if(_multi_config)
    string(APPEND _dir "/$<CONFIG>")
  endif()
  set(_commands "")
  foreach(_file IN LISTS CEF_BINARY_FILES)
    list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E copy_if_different
         "$<IF:$<CONFIG:Debug>,${CEF_BINARY_DIR_DEBUG},${CEF_BINARY_DIR_RELEASE}>/${_file}"
         "${_dir}/${_file}")
  endforeach()
  foreach(_file IN LISTS CEF_RESOURCE_FILES)
    if(IS_DIRECTORY "${CEF_RESOURCE_DIR}/${_file}")
      set(_copy copy_directory)
    else()
      set(_copy copy_if_different)
    endif()
    list(APPEND _commands COMMAND ${CMAKE_COMMAND} -E ${_copy}
         "${CEF_RESOURCE_DIR}/${_file}" "${_dir}/${_file}")
  endforeach()
  add_custom_target(${target}_cef_runtime_files
    COMMAND ${CMAKE_COMMAND} -E make_directory "${_dir}"
    ${_commands}
    COMMENT "Copying libcef and the CEF resources beside ${target}"
    VERBATIM)
  add_dependencies(${target} ${target}_cef_runtime_files)
endfunction()
