# qm_add_library(name [SOURCES ...] DEPS ... [COMPILE_OPTIONS ...]): every library is built the same way;
# COMPILE_OPTIONS are the library's own compile options (its sources only, not its tests).
# Without SOURCES the library takes every *.cpp below its folder (topic folders and generated/
# included; tests/ and bench/ excepted); a library without any sources is header-only and becomes
# an INTERFACE target. All tests/*_test.cpp of a library become one test executable,
# `<name>_tests`, linked against the library; CTest still lists each test by name.
include(qm_build_cost)

function(qm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;TEST_DEPS;TEST_SOURCES;COMPILE_OPTIONS" ${ARGN})
  # Dependencies go one way: a library may use only those listed before it in QM_LIBRARIES, so a
  # link to a later one is refused here rather than found as a cycle later. Every entry is checked
  # by its place in the list, whatever its place among the DEPS and whether its target exists yet.
  list(FIND QM_LIBRARIES ${name} own_place)
  if(own_place EQUAL -1)
    message(FATAL_ERROR "library ${name} is not listed in QM_LIBRARIES, so it has no place in the dependency order")
  endif()
  foreach(dep IN LISTS ARG_DEPS ARG_PRIVATE_DEPS)
    # The match is taken in a statement of its own: inside the `if` that runs it, ${CMAKE_MATCH_1}
    # would still be the previous entry's.
    string(REGEX MATCH "^quillmere::(.+)$" matched "${dep}")
    if(NOT matched)
      continue()
    endif()
    set(dep_name "${CMAKE_MATCH_1}")
    list(FIND QM_LIBRARIES "${dep_name}" dep_place)
    if(dep_place GREATER_EQUAL own_place)
      message(FATAL_ERROR "library ${name} depends on ${dep_name}, which does not come before it in QM_LIBRARIES")
    endif()
  endforeach()
  if(NOT ARG_SOURCES)
    file(GLOB_RECURSE found CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp)
    # Matched below the library's folder only: a clone under a folder named tests or bench would
    # otherwise lose every source.
    foreach(source IN LISTS found)
      file(RELATIVE_PATH relative ${CMAKE_CURRENT_SOURCE_DIR} ${source})
      if(NOT relative MATCHES "(^|/)(tests|bench)/")
        list(APPEND ARG_SOURCES ${source})
      endif()
    endforeach()
  endif()
  if(ARG_SOURCES)
    add_library(qm_${name} STATIC ${ARG_SOURCES})
    target_include_directories(qm_${name} PUBLIC include PRIVATE .)
    target_link_libraries(qm_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} quillmere::warnings)
    set_target_properties(qm_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                                VISIBILITY_INLINES_HIDDEN ON)
    # The libraries below the error catalogue cannot use the shared precompiled header that holds
    # it; the catalogue itself has one of its own with its headers (every batch of it parses most of
    # them: about half of its compile time without).
    if(name MATCHES "^(platform|types)$")
      qm_cheap_compile(qm_${name} OWN_PCH OPTIONS ${ARG_COMPILE_OPTIONS})
    elseif(name STREQUAL "errors")
      qm_cheap_compile(qm_${name} OWN_PCH WITH_CATALOGUE OPTIONS ${ARG_COMPILE_OPTIONS})
    else()
      qm_cheap_compile(qm_${name} OPTIONS ${ARG_COMPILE_OPTIONS})
    endif()
  else()
    add_library(qm_${name} INTERFACE)
    target_include_directories(qm_${name} INTERFACE include)
    target_link_libraries(qm_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(quillmere::${name} ALIAS qm_${name})

  file(GLOB_RECURSE tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  if(tests OR ARG_TEST_SOURCES)
    qm_add_test(${name}_tests SOURCES ${tests} ${ARG_TEST_SOURCES} DEPS quillmere::${name} ${ARG_TEST_DEPS})
    if(TARGET ${name}_tests)
      # Test files in topic folders include the library's shared test helpers as "support/...".
      target_include_directories(${name}_tests PRIVATE ${CMAKE_CURRENT_SOURCE_DIR}/tests)
    endif()
  endif()
endfunction()

# Makes every compiled library of QM_LIBRARIES wait for `target` (a stage mark, the training run),
# and the owners of the shared precompiled headers too: they link no library, so nothing else holds
# them back, and each is a compile of a minute or more that would run beside the stage's own jobs.
function(qm_libraries_depend_on target)
  get_property(pch_owners GLOBAL PROPERTY QM_PCH_OWNERS)
  foreach(lib IN LISTS QM_LIBRARIES)
    if(TARGET qm_${lib})
      get_target_property(type qm_${lib} TYPE)
      if(NOT type STREQUAL "INTERFACE_LIBRARY")
        add_dependencies(qm_${lib} ${target})
      endif()
    endif()
  endforeach()
  foreach(owner IN LISTS pch_owners)
    add_dependencies(${owner} ${target})
  endforeach()
endfunction()
