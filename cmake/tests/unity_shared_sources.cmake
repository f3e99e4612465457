# A source file two targets of one folder compile (the error library's and its generator fixture's)
# keeps the unity batch of the target that batched it first: the library's batches, and so its
# objects, must not change with the targets beside it. Configures a small tree with and without
# the second target and compares the library's unity files.
#   cmake -DQM_SOURCE_DIR=... -DQM_WORK_DIR=... [-DQM_GENERATOR=... -DQM_MAKE_PROGRAM=...] -P unity_shared_sources.cmake
file(REMOVE_RECURSE ${QM_WORK_DIR})
include(${CMAKE_CURRENT_LIST_DIR}/generator_args.cmake)
set(unity_files "")
foreach(case IN ITEMS alone shared)
  set(tree ${QM_WORK_DIR}/${case})
  foreach(name IN ITEMS a b c extra)
    file(WRITE ${tree}/${name}.cpp "int ${name}_value() { return 1; }\n")
  endforeach()
  set(second "")
  if(case STREQUAL "shared")
    set(second "add_library(other STATIC b.cpp extra.cpp)\nqm_cheap_compile(other)\n")
  endif()
  file(WRITE ${tree}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.24)\nproject(unity_shared_sources LANGUAGES CXX)\n"
       "list(APPEND CMAKE_MODULE_PATH ${QM_SOURCE_DIR}/cmake)\nset(QM_PRECOMPILED_HEADERS OFF)\n"
       "include(qm_build_cost)\nadd_library(lib STATIC a.cpp b.cpp c.cpp)\nqm_cheap_compile(lib)\n${second}")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build ${generator_args}
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the ${case} tree did not configure:\n${out}${err}")
  endif()
  file(GLOB batches RELATIVE ${tree}/build/CMakeFiles/lib.dir/Unity ${tree}/build/CMakeFiles/lib.dir/Unity/*.cxx)
  list(SORT batches)
  set(text "")
  foreach(batch IN LISTS batches)
    file(STRINGS ${tree}/build/CMakeFiles/lib.dir/Unity/${batch} included REGEX "^#include")
    list(TRANSFORM included REPLACE "^.*/([^/\"]+)\".*$" "\\1")
    string(APPEND text "${batch}: ${included}\n")
  endforeach()
  set(unity_${case} "${text}")
endforeach()
if(NOT unity_alone STREQUAL unity_shared)
  message(FATAL_ERROR "the library's batches changed with a second target of the same folder:\nalone:\n"
                      "${unity_alone}with it:\n${unity_shared}")
endif()
file(REMOVE_RECURSE ${QM_WORK_DIR})
