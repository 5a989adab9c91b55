# Finds the CEF binary distribution that every build compiles against, the
# way CEF projects do:
#   1. CEF_ROOT, as a CMake variable (-DCEF_ROOT=...) or in the environment;
#   2. otherwise ../shared/cef-5359 beside the project's root, when it exists.
# Sets CEF_ROOT (cached, absolute) or stops configuring with a message that
# names the distribution to download. Included once, from the top-level
# CMakeLists.txt, before anything that needs CEF's headers.

set(_cef_root_help
    "CEF binary distribution (branch 5359, build 108.4.13) to build against")
if(NOT CEF_ROOT AND DEFINED ENV{CEF_ROOT} AND NOT "$ENV{CEF_ROOT}" STREQUAL "")
  set(CEF_ROOT "$ENV{CEF_ROOT}")
endif()
if(NOT CEF_ROOT)
  get_filename_component(_cef_root_shared
                         "${PROJECT_SOURCE_DIR}/../shared/cef-5359" ABSOLUTE)
  if(IS_DIRECTORY "${_cef_root_shared}")
    set(CEF_ROOT "${_cef_root_shared}")
  endif()
endif()

if(WIN32)
  set(_cef_root_platform "windows32")
else()
  set(_cef_root_platform "linux64")
endif()
if(NOT CEF_ROOT)
  message(FATAL_ERROR
    "No CEF distribution found. Download the CEF binary distribution of "
    "branch 5359, build 108.4.13 (cef_binary_108.4.13+ga98cd4c+chromium-"
    "108.0.5359.125_${_cef_root_platform}, standard or minimal) from CEF's "
    "automated builds, unpack it, and set CEF_ROOT to its folder "
    "(-DCEF_ROOT=PATH or the CEF_ROOT environment variable).")
endif()

get_filename_component(CEF_ROOT "${CEF_ROOT}" ABSOLUTE)
if(NOT EXISTS "${CEF_ROOT}/include/cef_version.h" OR
   NOT EXISTS "${CEF_ROOT}/cmake/FindCEF.cmake")
  message(FATAL_ERROR
    "CEF_ROOT=${CEF_ROOT} is not a CEF binary distribution (it has no "
    "include/cef_version.h or cmake/FindCEF.cmake).")
endif()
file(STRINGS "${CEF_ROOT}/include/cef_version.h" _cef_root_branch
     REGEX "^#define CHROME_VERSION_BUILD ")
if(NOT _cef_root_branch MATCHES " 5359$")
  message(FATAL_ERROR
    "CEF_ROOT=${CEF_ROOT} is not CEF branch 5359 (${_cef_root_branch}); "
    "this program is built against the API of branch 5359.")
endif()
set(CEF_ROOT "${CEF_ROOT}" CACHE PATH "${_cef_root_help}" FORCE)
