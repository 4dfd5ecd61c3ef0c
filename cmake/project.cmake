# Settings for the project's own targets (third-party code keeps its own).
set(TSN_WINDOWS ${WIN32})

function(tsn_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  # The squad's copies judge alike bit for bit only if no build fuses a multiply
  # and an add (the Windows and the native build alike; no -march beyond x86-64).
  target_compile_options(${target} PRIVATE -ffp-contract=off)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(TSN_WINDOWS)
    # Windows headers without their min/max macros, and Unicode entry points by name.
    target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  endif()
endfunction()

# One floor folder's library: tsn_library(name sources... [WIN sources...] [NATIVE sources...]).
# WIN sources call the platform; NATIVE ones stand in for them in the host build.
# Its links say what its includes may say: its own floor and the floors below.
function(tsn_library name)
  cmake_parse_arguments(PARSE_ARGV 1 arg "" "" "WIN;NATIVE")
  add_library(${name} STATIC ${arg_UNPARSED_ARGUMENTS})
  if(TSN_WINDOWS)
    target_sources(${name} PRIVATE ${arg_WIN})
  else()
    target_sources(${name} PRIVATE ${arg_NATIVE})
  endif()
  tsn_target_options(${name})
endfunction()

# A test executable: one CTest entry each, since every process start under Wine costs time.
function(tsn_test name)
  add_executable(${name} ${ARGN})
  tsn_target_options(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
endfunction()
