# SPDX-License-Identifier: Apache-2.0
# The linker. A build whose objects come from the compiler cache still links some 130 programs and
# libraries with their debug information (a test program with Qt, Boost and gtest is ~160 MB), and
# mold links them about four times faster than GNU ld.
#
# TILLKIT_LINKER: mold, lld, or default (the compiler's own, GNU ld). Unset, the build takes mold when
# the compiler can link with it, else lld, else the default. The Debian package build names it
# (debian/rules), so that what links the packages never depends on what the machine happens to have.
set(TILLKIT_LINKER "" CACHE STRING "The linker: mold, lld or default (unset: the fastest available)")
include(CheckLinkerFlag)

if(TILLKIT_LINKER STREQUAL "")
  foreach(candidate mold lld)
    check_linker_flag(CXX -fuse-ld=${candidate} TILLKIT_LINKER_${candidate}_WORKS)
    if(TILLKIT_LINKER_${candidate}_WORKS)
      set(tillkit_linker ${candidate})
      break()
    endif()
  endforeach()
elseif(TILLKIT_LINKER MATCHES "^(mold|lld)$")
  check_linker_flag(CXX -fuse-ld=${TILLKIT_LINKER} TILLKIT_LINKER_${TILLKIT_LINKER}_WORKS)
  if(NOT TILLKIT_LINKER_${TILLKIT_LINKER}_WORKS)
    message(FATAL_ERROR "TILLKIT_LINKER=${TILLKIT_LINKER}: ${CMAKE_CXX_COMPILER} cannot link with it")
  endif()
  set(tillkit_linker ${TILLKIT_LINKER})
elseif(NOT TILLKIT_LINKER STREQUAL "default")
  message(FATAL_ERROR "TILLKIT_LINKER=${TILLKIT_LINKER}: mold, lld or default")
endif()

if(tillkit_linker)
  add_link_options(-fuse-ld=${tillkit_linker})
  message(STATUS "Linker: ${tillkit_linker}")
else()
  message(STATUS "Linker: the compiler's default")
endif()
