# pellucid_add_test(NAME SOURCES file... LIBRARIES target...)
#
# A GoogleTest program registered with CTest. Every folder registers the
# tests of its own sources with it, under if(PELLUCID_TESTING).
include(GoogleTest)

function(pellucid_add_test name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "SOURCES;LIBRARIES")
  add_executable(${name} ${arg_SOURCES})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_libraries(${name} PRIVATE ${arg_LIBRARIES} GTest::gtest_main)
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60)
endfunction()
