# Builds Pellucid against a real CEF binary distribution instead of the
# stand-in:
#
#   cmake -S . -B build/cef -A Win32 -DPELLUCID_CEF_ROOT=C:/cef/cef_binary_..._windows32
#
# PELLUCID_CEF_ROOT is the unpacked "Standard Distribution" of CEF branch 5359
# for Windows 32-bit. The distribution's own CMake support finds libcef and
# builds libcef_dll_wrapper; this file turns that into the targets the product
# links:
#   pellucid_cef        - CEF's headers, libcef_dll_wrapper and libcef
#   pellucid_win32      - empty: the real <windows.h> and KERNEL32
#   pellucid_win32_main - empty: the C runtime calls wWinMain itself
# and copies libcef and the CEF resources beside Pellucid.exe, which needs them
# there to run. Included from the top-level CMakeLists before the product.

if(NOT WIN32)
  message(FATAL_ERROR
    "PELLUCID_CEF_ROOT builds the Windows executable: configure with MSVC "
    "(-A Win32) or with cmake/toolchains/mingw-i686.cmake")
endif()
if(NOT CMAKE_SIZEOF_VOID_P EQUAL 4)
  message(FATAL_ERROR
    "Pellucid.exe is a 32-bit program and the CEF distribution must be the "
    "Windows 32-bit one: configure with -A Win32 or an i686 toolchain")
endif()
if(NOT EXISTS "${PELLUCID_CEF_ROOT}/cmake/FindCEF.cmake")
  message(FATAL_ERROR
    "PELLUCID_CEF_ROOT=${PELLUCID_CEF_ROOT} is not a CEF binary distribution "
    "(no cmake/FindCEF.cmake in it)")
endif()

# The sub-process runs without CEF's sandbox: the entry passes no sandbox
# information, so cef_sandbox.lib is neither needed nor linked.
set(USE_SANDBOX OFF CACHE BOOL "Link CEF's sandbox library" FORCE)
set(USE_SANDBOX OFF)
# The wrapper is built with the static C runtime; the product matches it.
set(CMAKE_MSVC_RUNTIME_LIBRARY "MultiThreaded$<$<CONFIG:Debug>:Debug>")
get_property(_pellucid_multi_config GLOBAL PROPERTY GENERATOR_IS_MULTI_CONFIG)
if(NOT _pellucid_multi_config AND NOT CMAKE_BUILD_TYPE)
  set(CMAKE_BUILD_TYPE Release CACHE STRING "Debug or Release" FORCE)
endif()

set(CEF_ROOT "${PELLUCID_CEF_ROOT}")
list(APPEND CMAKE_MODULE_PATH "${PELLUCID_CEF_ROOT}/cmake")
find_package(CEF REQUIRED)

if(MINGW)
  # CEF's CMake support describes MSVC. The wrapper is plain C++ over libcef's
  # C API, so g++ builds it with GCC's own flags; libcef.lib is an import
  # library, which GNU ld links as well.
  set(CEF_COMPILER_FLAGS "")
  set(CEF_COMPILER_FLAGS_DEBUG "")
  set(CEF_COMPILER_FLAGS_RELEASE "")
  set(CEF_C_COMPILER_FLAGS "")
  set(CEF_CXX_COMPILER_FLAGS "")
  set(CEF_LINKER_FLAGS "")
  set(CEF_LINKER_FLAGS_DEBUG "")
  set(CEF_LINKER_FLAGS_RELEASE "")
  set(CEF_EXE_LINKER_FLAGS "")
  set(CEF_SHARED_LINKER_FLAGS "")
  list(TRANSFORM CEF_STANDARD_LIBS REPLACE "\\.lib$" "")
endif()

PRINT_CEF_CONFIG()

add_subdirectory(${CEF_LIBCEF_DLL_WRAPPER_PATH} libcef_dll_wrapper)
ADD_LOGICAL_TARGET("libcef_lib" "${CEF_LIB_DEBUG}" "${CEF_LIB_RELEASE}")

add_library(pellucid_cef INTERFACE)
target_include_directories(pellucid_cef INTERFACE "${CEF_INCLUDE_PATH}")
target_compile_definitions(pellucid_cef INTERFACE ${CEF_COMPILER_DEFINES})
target_link_libraries(pellucid_cef INTERFACE
                      libcef_dll_wrapper libcef_lib ${CEF_STANDARD_LIBS})

add_library(pellucid_win32 INTERFACE)
add_library(pellucid_win32_main INTERFACE)

# libcef.dll, its companions and the resources (.pak files, icudtl.dat,
# locales/) beside Pellucid.exe, refreshed on every build.
set(_pellucid_cef_copy_commands "")
foreach(_file IN LISTS CEF_BINARY_FILES)
  list(APPEND _pellucid_cef_copy_commands COMMAND ${CMAKE_COMMAND} -E
       copy_if_different
       "$<IF:$<CONFIG:Debug>,${CEF_BINARY_DIR_DEBUG},${CEF_BINARY_DIR_RELEASE}>/${_file}"
       "$<TARGET_FILE_DIR:Pellucid>/${_file}")
endforeach()
foreach(_file IN LISTS CEF_RESOURCE_FILES)
  if(IS_DIRECTORY "${CEF_RESOURCE_DIR}/${_file}")
    set(_pellucid_copy copy_directory)
  else()
    set(_pellucid_copy copy_if_different)
  endif()
  list(APPEND _pellucid_cef_copy_commands COMMAND ${CMAKE_COMMAND} -E
       ${_pellucid_copy} "${CEF_RESOURCE_DIR}/${_file}"
       "$<TARGET_FILE_DIR:Pellucid>/${_file}")
endforeach()
add_custom_target(pellucid_cef_runtime_files ALL
  ${_pellucid_cef_copy_commands}
  COMMENT "Copying libcef and the CEF resources beside Pellucid.exe"
  VERBATIM)
add_dependencies(pellucid_cef_runtime_files Pellucid)
