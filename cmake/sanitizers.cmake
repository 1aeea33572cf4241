# SPDX-License-Identifier: Apache-2.0
# Builds with sanitizers, off by default.
#
# TILLKIT_SANITIZE: every library, program and test with AddressSanitizer (LeakSanitizer included) and
#   UndefinedBehaviorSanitizer; any report stops the program, so a test that meets one fails.
# TILLKIT_FUZZ: also the libFuzzer harnesses of fuzz/ (clang only; implies TILLKIT_SANITIZE). The
#   kit's code then carries libFuzzer's coverage instrumentation too, which the unit tests ignore, so
#   one build directory serves both the sanitizer unit tests and the fuzz harnesses.
option(TILLKIT_SANITIZE "Build with AddressSanitizer and UndefinedBehaviorSanitizer" OFF)
option(TILLKIT_FUZZ "Build the libFuzzer harnesses of fuzz/ (clang; implies TILLKIT_SANITIZE)" OFF)

if(TILLKIT_FUZZ)
  if(NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    message(FATAL_ERROR "TILLKIT_FUZZ needs clang: configure with -DCMAKE_CXX_COMPILER=clang++")
  endif()
  set(TILLKIT_SANITIZE ON CACHE BOOL "" FORCE)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

if(TILLKIT_SANITIZE)
  # vptr checks need RTTI, which the kit keeps; recovery is off so that a finding is a failure. -O1
  # with line tables keeps the build quick and the reports exact (these flags come after the build
  # type's).
  if(CMAKE_CXX_COMPILER_ID MATCHES "Clang")
    add_compile_options(-O1 -gline-tables-only)
  else()
    add_compile_options(-O1 -g1)
  endif()
  add_compile_options(-fsanitize=address,undefined -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=address,undefined -fno-sanitize-recover=all)
endif()

# tillkit_fuzzer(NAME SOURCES... LIBS libs...): a libFuzzer harness (docs/fuzzing.md).
function(tillkit_fuzzer name)
  cmake_parse_arguments(F "" "" "SOURCES;LIBS" ${ARGN})
  add_executable(${name} ${F_SOURCES})
  target_link_libraries(${name} PRIVATE ${F_LIBS})
  target_include_directories(${name} PRIVATE ${PROJECT_SOURCE_DIR})
  target_link_options(${name} PRIVATE -fsanitize=fuzzer)
  set_property(GLOBAL APPEND PROPERTY TILLKIT_FUZZERS ${name})
endfunction()
