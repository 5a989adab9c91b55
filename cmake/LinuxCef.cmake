# The Linux build of Pellucid on CEF's wrapper, as every CEF client is built
# and as the Windows build is (cmake/RealCef.cmake): libcef_dll_wrapper from
# CEF_ROOT's sources, with CEF's own flags (cmake/FindCEF.cmake), linked
# against the stand-in libcef.so (standin/cef). Defines
#   pellucid_libcef - what the product links of CEF: the wrapper, the
#                     client side of the Windows-only entry functions, and
#                     libcef.so, which it meets only at CEF's C API
#   pellucid_cef    - CEF's API as the product builds against it, the
#                     headers (pellucid_cef_headers) with pellucid_libcef, as
#                     on Windows (cmake/RealCef.cmake)
# Included from the top-level CMakeLists.txt after standin/.

# cef_variables.cmake empties CMAKE_CXX_FLAGS and its Debug and Release forms
# under Ninja, so that CEF's flags alone apply to the wrapper; the rest of the
# build keeps its own, put back once CEF's files are read.
set(_pellucid_kept_flags CMAKE_CXX_FLAGS CMAKE_CXX_FLAGS_DEBUG
    CMAKE_CXX_FLAGS_RELEASE)
foreach(_flags IN LISTS _pellucid_kept_flags)
  set(_pellucid_kept_${_flags} "${${_flags}}")
endforeach()
list(APPEND CMAKE_MODULE_PATH "${CEF_ROOT}/cmake")
# No sandbox: the entry passes no sandbox information.
set(USE_SANDBOX OFF CACHE BOOL "Link CEF's sandbox library" FORCE)
find_package(CEF REQUIRED)
# UBSan's vptr check needs the type information of every class whose
# objects it sees, the wrapper's translation classes included: sanitizer
# builds keep it in the wrapper too.
if(PELLUCID_SANITIZE MATCHES "undefined")
  list(REMOVE_ITEM CEF_CXX_COMPILER_FLAGS -fno-rtti)
endif()
add_subdirectory(${CEF_LIBCEF_DLL_WRAPPER_PATH} libcef_dll_wrapper)
foreach(_flags IN LISTS _pellucid_kept_flags)
  set(${_flags} "${_pellucid_kept_${_flags}}")
endforeach()

add_library(cef_standin_windows_only_wrapper STATIC
            ${PROJECT_SOURCE_DIR}/standin/cef/linux/windows_only_wrapper.cc)
target_include_directories(cef_standin_windows_only_wrapper PRIVATE
                           ${PROJECT_SOURCE_DIR}/standin/cef)
target_compile_options(cef_standin_windows_only_wrapper PRIVATE
                       ${PELLUCID_WARNINGS})
target_link_libraries(cef_standin_windows_only_wrapper PRIVATE
                      pellucid_cef_headers pellucid_win32)

add_library(pellucid_libcef INTERFACE)
target_link_libraries(pellucid_libcef INTERFACE libcef_dll_wrapper
                      cef_standin_windows_only_wrapper cef_standin_libcef)

add_library(pellucid_cef INTERFACE)
target_link_libraries(pellucid_cef INTERFACE pellucid_cef_headers
                      pellucid_libcef)
