# SPDX-License-Identifier: Apache-2.0
# Shared helpers of the tillkit build.

# tillkit_test_code(TARGET): a target of the tests' own code (a test program, a helper library only
# tests link) is compiled without optimisation. What the tests judge is the kit's code, compiled as the
# build says; the optimiser's work on GoogleTest's expanded assertions is half of a test unit's
# compile time and buys nothing. Glibc's fortified functions need optimisation, so they are off there.
# Line tables are enough to place a failure (-g1: functions and lines, no variables); full debug
# information was a sixth of the compile time of a test unit.
# Under the fuzzer build the tests' own code carries no coverage instrumentation: no harness runs it.
# A build for packaging alone (BUILD_TESTING off) leaves the helper libraries out, as the tests.
set(TILLKIT_TEST_CODE_OPTIONS -O0 -g1 -U_FORTIFY_SOURCE)
function(tillkit_test_code target)
  target_compile_options(${target} PRIVATE ${TILLKIT_TEST_CODE_OPTIONS})
  if(TILLKIT_FUZZ)
    target_compile_options(${target} PRIVATE -fno-sanitize=fuzzer-no-link)
  endif()
  if(NOT BUILD_TESTING)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# tillkit_test(NAME SOURCES... LIBS libs...): a GoogleTest program registered with CTest.
function(tillkit_test name)
  cmake_parse_arguments(T "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${T_SOURCES})
  target_link_libraries(${name} PRIVATE ${T_LIBS} GTest::gtest GTest::gtest_main)
  tillkit_test_code(${name})
  # Where the tests find the source tree and the built distribution (platform/testing/paths.h).
  target_link_libraries(${name} PRIVATE tillkit_test_paths)
  # A build for packaging alone (BUILD_TESTING off, as debian/rules sets it for nocheck) defines the
  # tests, for the rules that name them, but does not build them (tillkit_test_code) nor list them.
  if(NOT BUILD_TESTING)
    return()
  endif()
  # Tests use the embedded spooler unless they choose CUPS themselves, so that a CUPS scheduler on
  # the machine never receives their printers.
  gtest_discover_tests(${name} DISCOVERY_TIMEOUT 60
                       PROPERTIES ENVIRONMENT "QT_QPA_PLATFORM=offscreen;TILLKIT_SPOOLER=embedded")
endfunction()

# tillkit_bench(NAME SOURCES... LIBS libs...): a Google Benchmark program (not run by CTest).
function(tillkit_bench name)
  cmake_parse_arguments(B "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${B_SOURCES})
  target_link_libraries(${name} PRIVATE ${B_LIBS} tillkit_test_paths benchmark::benchmark benchmark::benchmark_main)
  tillkit_bench_program(${name})
endfunction()

# tillkit_bench_program(TARGET): a program of the benchmarks is built with the tests, and never under
# the sanitizers, whose figures would be theirs (`ninja TARGET` still builds it).
function(tillkit_bench_program target)
  if(NOT BUILD_TESTING OR TILLKIT_SANITIZE)
    set_target_properties(${target} PROPERTIES EXCLUDE_FROM_ALL ON)
  endif()
endfunction()

# tillkit_dist(TARGET): copy a program into the ready-to-run distribution after it is built.
function(tillkit_dist target)
  add_custom_command(TARGET ${target} POST_BUILD
    COMMAND ${CMAKE_COMMAND} -E make_directory ${TILLKIT_DIST_DIR}
    COMMAND ${CMAKE_COMMAND} -E copy_if_different $<TARGET_FILE:${target}> ${TILLKIT_DIST_DIR}/)
endfunction()
