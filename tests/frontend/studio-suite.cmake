# One test binary per studio concern: the folder's test-*.cpp files with the front end's test main (one ZOZApp per
# binary, scratch configuration root, offscreen platform). The shared fixtures of tests/frontend are on the include
# path. Extra sources (fixtures, fake modules) can be passed after the suite name. A suite whose cases are long (e.g. a
# table that opens a large dialog many times) sets TAVIX_SUITE_TIMEOUT (seconds per case) before the call.
include_guard(GLOBAL)

# Every suite parses Qt Widgets and GoogleTest: one precompiled header, made once, serves them all. It holds nothing
# that reads a suite's own definitions (Qt Test reads the suite's folder), so each suite can take it as it is.
function(tavix_suite_pch)
  if(TARGET tavix-suite-pch)
    return()
  endif()
  add_library(tavix-suite-pch OBJECT ${CMAKE_SOURCE_DIR}/tests/frontend/suite-pch.cpp)
  target_link_libraries(tavix-suite-pch PRIVATE tavix-studio GTest::gtest)
  target_precompile_headers(tavix-suite-pch PRIVATE
    <QtCore/QtCore> <QtGui/QtGui> <QtWidgets/QtWidgets> <gtest/gtest.h> <string> <vector> <memory>)
endfunction()

# Takes the shared header. With it GCC no longer sees that GoogleTest's assertion macros and the standard library's
# inline string code are system code, and warns inside them (an "ambiguous else" in every unbraced assertion, array
# bounds and overflows in std::string's copies); those are turned off for the suites.
function(tavix_use_suite_pch target)
  tavix_suite_pch()
  target_precompile_headers(${target} REUSE_FROM tavix-suite-pch)
  target_compile_options(${target} PRIVATE -Wno-dangling-else -Wno-array-bounds -Wno-stringop-overflow)
endfunction()

function(tavix_studio_suite name)
  if(NOT TARGET tavix-studio)
    return()
  endif()
  file(GLOB sources CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/test-*.cpp)
  if(NOT sources)
    return()
  endif()
  find_package(Qt6 REQUIRED COMPONENTS Test)
  add_executable(${name}-tests ${sources} ${ARGN} ${CMAKE_SOURCE_DIR}/tests/frontend/frontend-test-main.cpp)
  tavix_use_suite_pch(${name}-tests)
  set_target_properties(${name}-tests PROPERTIES AUTOMOC ON)
  target_link_libraries(${name}-tests PRIVATE tavix-studio Qt6::Test GTest::gtest)
  target_include_directories(${name}-tests PRIVATE ${CMAKE_SOURCE_DIR}/tests/frontend ${CMAKE_CURRENT_SOURCE_DIR}
    ${CMAKE_BINARY_DIR}/frontend/tavix-studio_autogen/include)
  target_compile_definitions(${name}-tests PRIVATE SUITE_SOURCE_DIR="${CMAKE_CURRENT_SOURCE_DIR}"
    SUITE_BINARY_DIR="${CMAKE_CURRENT_BINARY_DIR}")
  if(NOT DEFINED TAVIX_SUITE_TIMEOUT)
    set(TAVIX_SUITE_TIMEOUT 120)
  endif()
  gtest_discover_tests(${name}-tests DISCOVERY_MODE PRE_TEST
    PROPERTIES TIMEOUT ${TAVIX_SUITE_TIMEOUT} LABELS ${name} ENVIRONMENT "QT_QPA_PLATFORM=offscreen")
endfunction()
