# What keeps a clean build cheap: unity batches and precompiled standard-library headers.
# bench/build-cost measures it; bench/README.md records the figures and the budget.
option(QM_UNITY_BUILD "Compile each library and test executable in unity batches" ON)
set(QM_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch of a library")
set(QM_TEST_UNITY_BATCH_SIZE 8 CACHE STRING "Source files per unity batch of a test executable")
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
    set_target_properties(${target} PROPERTIES UNITY_BUILD ON UNITY_BUILD_BATCH_SIZE ${batch})
  endif()
  if(QM_PRECOMPILED_HEADERS)
    if(ARG_TEST)
      target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS} <gtest/gtest.h>)
    else()
      target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS})
    endif()
  endif()
endfunction()
