# qm_add_library(name [SOURCES ...] DEPS ...): every library is built the same way.
# Without SOURCES the library takes every *.cpp in its folder (generated/ included); a library
# without any sources is header-only and becomes an INTERFACE target. Each tests/*_test.cpp
# becomes one test executable linked against the library.
function(qm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS;TEST_DEPS" ${ARGN})
  if(NOT ARG_SOURCES)
    file(GLOB ARG_SOURCES CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/*.cpp
                                            ${CMAKE_CURRENT_SOURCE_DIR}/generated/*.cpp)
  endif()
  if(ARG_SOURCES)
    add_library(qm_${name} STATIC ${ARG_SOURCES})
    target_include_directories(qm_${name} PUBLIC include PRIVATE .)
    target_link_libraries(qm_${name} PUBLIC ${ARG_DEPS} PRIVATE ${ARG_PRIVATE_DEPS} quillmere::warnings)
    set_target_properties(qm_${name} PROPERTIES POSITION_INDEPENDENT_CODE ON CXX_VISIBILITY_PRESET hidden
                                                VISIBILITY_INLINES_HIDDEN ON)
  else()
    add_library(qm_${name} INTERFACE)
    target_include_directories(qm_${name} INTERFACE include)
    target_link_libraries(qm_${name} INTERFACE ${ARG_DEPS})
  endif()
  add_library(quillmere::${name} ALIAS qm_${name})

  file(GLOB tests CONFIGURE_DEPENDS ${CMAKE_CURRENT_SOURCE_DIR}/tests/*_test.cpp)
  foreach(src IN LISTS tests)
    get_filename_component(test_name ${src} NAME_WE)
    qm_add_test(${name}_${test_name} SOURCES ${src} DEPS quillmere::${name} ${ARG_TEST_DEPS})
  endforeach()
endfunction()
