# qm_add_library(name SOURCES ... DEPS ...): every library is built the same way.
# A library without sources is header-only and becomes an INTERFACE target.
function(qm_add_library name)
  cmake_parse_arguments(ARG "" "" "SOURCES;DEPS;PRIVATE_DEPS" ${ARGN})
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
endfunction()
