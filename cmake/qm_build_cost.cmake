# What keeps a clean build cheap: unity batches and precompiled standard-library headers.
# bench/build-cost measures it; bench/README.md states the budget, bench/results.json holds the
# figures and bench/history.md how they were reached.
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

# The error catalogue's generated headers cost seconds of template work wherever they are parsed
# (the facade's errors about 8 CPU-s, the structure errors' 6: their types are variants of many
# alternatives), and nearly every batch above the catalogue reaches several of them. So one
# precompiled header holds them with the standard headers, built once for each kind of compile
# (libraries, libraries with strict floating point, tests) by a small owner target, and every target
# of that kind reuses it: one such header per kind instead of a standard-headers one per target.
file(GLOB QM_PCH_ERROR_HEADERS RELATIVE ${PROJECT_SOURCE_DIR}/src/errors/include
     ${PROJECT_SOURCE_DIR}/src/errors/include/quillmere/errors/*.gen.hpp)
list(SORT QM_PCH_ERROR_HEADERS)
list(TRANSFORM QM_PCH_ERROR_HEADERS REPLACE "^(.+)$" "\"\\1\"")

# The owner of one kind's shared precompiled header; `options` are the compile options of that kind.
function(qm_pch_owner owner test options)
  if(TARGET ${owner})
    return()
  endif()
  set(source ${CMAKE_BINARY_DIR}/qm_pch/${owner}.cpp)
  if(NOT EXISTS ${source})
    file(WRITE ${source} "// Compiles nothing: its target builds the precompiled header others reuse.\n")
  endif()
  add_library(${owner} OBJECT ${source})
  set_property(GLOBAL APPEND PROPERTY QM_PCH_OWNERS ${owner})
  target_include_directories(${owner} PRIVATE ${PROJECT_SOURCE_DIR}/src/errors/include
                             ${PROJECT_SOURCE_DIR}/src/types/include ${PROJECT_SOURCE_DIR}/src/platform/include)
  target_link_libraries(${owner} PRIVATE quillmere::warnings)
  target_compile_options(${owner} PRIVATE ${options})
  if(test)
    target_link_libraries(${owner} PRIVATE GTest::gtest)
    target_precompile_headers(${owner} PRIVATE ${QM_PCH_HEADERS} <gtest/gtest.h> ${QM_PCH_ERROR_HEADERS})
  else()
    set_target_properties(${owner} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                              VISIBILITY_INLINES_HIDDEN ON)
    target_precompile_headers(${owner} PRIVATE ${QM_PCH_HEADERS} ${QM_PCH_ERROR_HEADERS})
  endif()
endfunction()

# qm_cheap_compile(target [TEST] [OWN_PCH [WITH_CATALOGUE]] [ACROSS_FOLDERS] [OPTIONS opt...]): unity
# batches and precompiled headers for one target. OPTIONS are the target's own compile options (its
# shared precompiled header must be built with them too); OWN_PCH gives the target a standard-headers
# one of its own, for the libraries below the error catalogue and for targets that carry a catalogue
# of their own; WITH_CATALOGUE adds the catalogue's headers to it, for the catalogue itself, which is
# compiled with options of its own (without the sanitizers) and so cannot reuse the shared one.
# ACROSS_FOLDERS batches the target's sources in file-name order whatever their folder, for a target
# of many small folders whose file names are unique: a batch per folder would parse its heavy common
# headers once more for every folder.
function(qm_cheap_compile target)
  cmake_parse_arguments(ARG "TEST;OWN_PCH;WITH_CATALOGUE;ACROSS_FOLDERS" "" "OPTIONS" ${ARGN})
  if(ARG_OPTIONS)
    target_compile_options(${target} PRIVATE ${ARG_OPTIONS})
  endif()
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
    if(ARG_ACROSS_FOLDERS)
      set(named "")
      foreach(src IN LISTS sources)
        get_filename_component(name ${src} NAME)
        list(APPEND named "${name}|${src}")
      endforeach()
      list(SORT named)
      list(TRANSFORM named REPLACE "^[^|]*\\|" "" OUTPUT_VARIABLE sources)
    else()
      list(SORT sources)
    endif()
    set(previous_folder "")
    set(count 0)
    set(bytes 0)
    set(chunk 0)
    foreach(src IN LISTS sources)
      if(NOT src MATCHES "\\.cpp$")
        continue()
      endif()
      get_filename_component(abs ${src} ABSOLUTE BASE_DIR ${source_dir})
      # A source another target of the folder batched already (the error library's, compiled by its
      # generator fixture too) keeps that batch, which this target compiles as one of its own: the
      # first target's batches must not change with the targets beside it.
      get_property(taken SOURCE ${abs} TARGET_DIRECTORY ${target} PROPERTY UNITY_GROUP)
      if(taken)
        continue()
      endif()
      if(ARG_ACROSS_FOLDERS)
        set(folder ${source_dir})
      else()
        get_filename_component(folder ${abs} DIRECTORY)
        # A generated folder batches as one folder with its subfolders: sorting a generator's files
        # into subfolders must not cut its batches smaller.
        string(REGEX REPLACE "/generated/.*$" "/generated" folder "${folder}")
      endif()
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
  if(QM_PRECOMPILED_HEADERS AND ARG_OWN_PCH)
    set(catalogue)
    if(ARG_WITH_CATALOGUE)
      set(catalogue ${QM_PCH_ERROR_HEADERS})
    endif()
    if(ARG_TEST)
      target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS} <gtest/gtest.h> ${catalogue})
    else()
      target_precompile_headers(${target} PRIVATE ${QM_PCH_HEADERS} ${catalogue})
    endif()
  elseif(QM_PRECOMPILED_HEADERS)
    # One owner per set of options: the test executables' optimisation and debug flags, or a
    # library's own options (strict floating point), must match those the header was built with.
    if(ARG_TEST)
      set(options ${ARG_OPTIONS})
      if(QM_TEST_OPTIMIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
        list(APPEND options ${QM_TEST_OPTIMIZE})
      endif()
      if(NOT QM_TEST_DEBUG_INFO)
        list(APPEND options -g0)
      endif()
      set(kind tests)
    else()
      set(options ${ARG_OPTIONS})
      # GCC takes these from the command line of each compile that uses the header, not from the
      # header (-Winvalid-pch, an error here, would say otherwise): a target with only these shares
      # the libraries' header, which saves compiling two more in the g++ tree. Clang records them in
      # the header and refuses it under other ones.
      if(CMAKE_CXX_COMPILER_ID STREQUAL "GNU")
        list(REMOVE_ITEM options -ffp-contract=off -fno-fast-math -fno-strict-aliasing)
      endif()
      set(kind libraries)
    endif()
    if(options)
      string(MD5 flavour "${options}")
      string(SUBSTRING ${flavour} 0 8 flavour)
      string(APPEND kind _${flavour})
    endif()
    qm_pch_owner(qm_pch_${kind} "${ARG_TEST}" "${options}")
    target_precompile_headers(${target} REUSE_FROM qm_pch_${kind})
  endif()
endfunction()
