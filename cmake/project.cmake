# Settings for the project's own targets (third-party code keeps its own).
set(TSN_WINDOWS ${WIN32})

function(tsn_target_options target)
  target_compile_options(${target} PRIVATE -Wall -Wextra -Werror)
  target_include_directories(${target} PUBLIC ${CMAKE_SOURCE_DIR}/src)
  if(TSN_WINDOWS)
    # Windows headers without their min/max macros, and Unicode entry points by name.
    target_compile_definitions(${target} PRIVATE NOMINMAX WIN32_LEAN_AND_MEAN _WIN32_WINNT=0x0A00)
  endif()
endfunction()

# A test executable: one CTest entry each, since every process start under Wine costs time.
function(tsn_test name)
  add_executable(${name} ${ARGN})
  tsn_target_options(${name})
  target_include_directories(${name} PRIVATE ${CMAKE_SOURCE_DIR}/tests)
  target_link_libraries(${name} PRIVATE GTest::gtest_main GTest::gmock)
  add_test(NAME ${name} COMMAND ${name})
endfunction()
