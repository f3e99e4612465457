# What keeps a clean build cheap: unity batches and precompiled standard-library headers.
# bench/build-cost measures it; bench/README.md records the figures and the budget.
option(QM_UNITY_BUILD "Compile each library and test executable in unity batches" ON)
set(QM_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch of a library")
set(QM_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch of a test executable")
# A batch also closes once its sources pass this many bytes: large generated files compile alone,
# so no single compile step needs more memory than a small CI machine has.
set(QM_UNITY_BATCH_BYTES 120000 CACHE STRING "Source bytes at which a unity batch closes")
option(QM_PRECOMPILED_HEADERS "Precompile the standard-library headers every target includes" ON)

# The standard headers nearly every translation unit of ours includes; heavier ones stay where
# they are used.
set(QM_PCH_HEADERS <algorithm> <array> <cstddef> <cstdint> <expected> <limits> <optional> <span>
                   <string> <string_view> <utility> <variant> <vector>)

# qm_cheap_compile(target [TEST]): unity batches and precompiled headers for one target.
function(qm_cheap_compile target)
  cmake_parse_arguments(ARG "TEST" "" "" ${ARGN})
  if(QM_UNITY_BUILD)
    if(ARG_TEST)
      set(batch ${QM_TEST_UNITY_BATCH_SIZE})
    else()
      set(batch ${QM_UNITY_BATCH_SIZE})
    endif()
    # Batches are cut per folder, in file-name order: adding a file regroups only its own folder,
    # so file-local names of the other folders never meet new neighbours.
    get_target_property(sources ${target} SOURCES)
    get_target_property(source_dir ${target} SOURCE_DIR)
    list(SORT sources)
    set(previous_folder "")
    set(count 0)
    set(bytes 0)
    set(chunk 0)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${source_dir})
      get_filename_component(folder ${abs} DIRECTORY)
      file(SIZE ${abs} size)
      if(NOT folder STREQUAL previous_folder OR count EQUAL batch
         OR (count GREATER 0 AND bytes GREATER_EQUAL QM_UNITY_BATCH_BYTES)
         OR (count GREATER 0 AND size GREATER_EQUAL QM_UNITY_BATCH_BYTES))
        math(EXPR chunk "${chunk} + 1")
        set(count 0)
        set(bytes 0)
        set(previous_folder ${folder})
      endif()
      math(EXPR count "${count} + 1")
      math(EXPR bytes "${bytes} + ${size}")
      set_property(SOURCE ${abs} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP "${target}_${chunk}")
    endforeach()
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_MODE GROUP)
  endif()
  if(QM_PRECOMPILED_HEADERS)
    if(ARG_TEST)
      target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS} <gtest/gtest.h>)
    else()
      target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS})
    endif()
  endif()
endfunction()
