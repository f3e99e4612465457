# Configures the tree with the package search pointed at an empty prefix, as on a machine without
# the Debian development packages: the configure must fail by itself, before any compile step,
# and name the packages that provide what is missing.
#   cmake -DQM_SOURCE_DIR=... -DQM_WORK_DIR=... [-DQM_GENERATOR=... -DQM_MAKE_PROGRAM=...] -P missing_packages.cmake
file(REMOVE_RECURSE ${QM_WORK_DIR})
file(MAKE_DIRECTORY ${QM_WORK_DIR}/empty-prefix)
include(${CMAKE_CURRENT_LIST_DIR}/generator_args.cmake)
execute_process(
  COMMAND ${CMAKE_COMMAND} -S ${QM_SOURCE_DIR} -B ${QM_WORK_DIR}/build ${generator_args}
          -DQM_BUILD_PYTHON=OFF -DQM_BUILD_TESTS=ON
          -DCMAKE_FIND_ROOT_PATH=${QM_WORK_DIR}/empty-prefix
          -DCMAKE_FIND_ROOT_PATH_MODE_PACKAGE=ONLY -DCMAKE_FIND_ROOT_PATH_MODE_INCLUDE=ONLY
          -DCMAKE_FIND_ROOT_PATH_MODE_LIBRARY=ONLY
  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
set(all "${out}${err}")
if(status EQUAL 0)
  message(FATAL_ERROR "configure succeeded without any package:\n${all}")
endif()
foreach(expected "Boost headers (CMake package Boost): Debian package libboost-dev"
                 "oneTBB (CMake package TBB): Debian package libtbb-dev, or PyPI package tbb-devel"
                 "GoogleTest (CMake package GTest): Debian package libgtest-dev libgmock-dev")
  string(FIND "${all}" "${expected}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the configure output lacks the hint \"${expected}\":\n${all}")
  endif()
endforeach()
# Stopped by the list, not by the first failing command, and before generating anything.
if(EXISTS ${QM_WORK_DIR}/build/build.ninja OR EXISTS ${QM_WORK_DIR}/build/Makefile)
  message(FATAL_ERROR "a build system was generated despite the missing packages:\n${all}")
endif()
file(REMOVE_RECURSE ${QM_WORK_DIR})
