# Configures small trees of header-only libraries through qm_add_library: a dependency on a library
# listed later in QM_LIBRARIES must stop the configure wherever it stands in the DEPS or
# PRIVATE_DEPS list (first entry included), and dependencies on earlier libraries must pass.
#   cmake -DQM_SOURCE_DIR=... -DQM_WORK_DIR=... -P layer_order.cmake

# Each case: a name, then "<library>=<DEPS arguments>" for each library whose list differs from
# none, then the expected outcome: "ok" or the text the refusal must contain.
set(cases
  "downward_only|mid=DEPS quillmere::low_outside quillmere::low|high=DEPS quillmere::low quillmere::mid PRIVATE_DEPS quillmere::mid|ok"
  "later_first|low=DEPS quillmere::high|library low depends on high, which does not come before it"
  "later_in_the_middle|mid=DEPS quillmere::low quillmere::high quillmere::low|library mid depends on high, which does not come before it"
  "later_first_private|mid=DEPS quillmere::low PRIVATE_DEPS quillmere::high|library mid depends on high, which does not come before it"
  "already_made_target|high=DEPS quillmere::low|low=DEPS quillmere::high|library low depends on high, which does not come before it"
  "itself|mid=DEPS quillmere::mid|library mid depends on mid, which does not come before it"
  "unlisted|extra=DEPS quillmere::low|library extra is not listed in QM_LIBRARIES")

file(REMOVE_RECURSE ${QM_WORK_DIR})
set(failures "")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" fields "${case}")
  list(POP_FRONT fields case_name)
  list(POP_BACK fields expected)
  set(tree ${QM_WORK_DIR}/${case_name})
  # "already_made_target" adds high's folder before low's, so low's link names a target that
  # exists by then: the check must go by the list, not by which targets exist.
  set(folders low mid high)
  if(case_name STREQUAL "already_made_target")
    set(folders high low mid)
  elseif(case_name STREQUAL "unlisted")
    list(APPEND folders extra)
  endif()
  foreach(lib IN LISTS folders)
    set(args "")
    foreach(field IN LISTS fields)
      if(field MATCHES "^${lib}=(.*)$")
        set(args "${CMAKE_MATCH_1}")
      endif()
    endforeach()
    file(WRITE ${tree}/src/${lib}/CMakeLists.txt "qm_add_library(${lib} ${args})\n")
  endforeach()
  list(JOIN folders " " folder_list)
  file(WRITE ${tree}/CMakeLists.txt
       "cmake_minimum_required(VERSION 3.24)\nproject(layer_order LANGUAGES NONE)\n"
       "list(APPEND CMAKE_MODULE_PATH ${QM_SOURCE_DIR}/cmake)\ninclude(qm_add_library)\n"
       "add_library(quillmere::low_outside INTERFACE IMPORTED)\n"
       "set(QM_LIBRARIES low mid high)\n"
       "foreach(lib ${folder_list})\n  add_subdirectory(src/\${lib})\nendforeach()\n")
  execute_process(COMMAND ${CMAKE_COMMAND} -S ${tree} -B ${tree}/build
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  string(REGEX REPLACE "[ \t\r\n]+" " " all "${out}${err}")
  if(expected STREQUAL "ok")
    if(NOT status EQUAL 0)
      string(APPEND failures "\n${case_name}: refused a downward dependency:\n${out}${err}")
    endif()
  elseif(status EQUAL 0)
    string(APPEND failures "\n${case_name}: configured, expected \"${expected}\"")
  else()
    string(FIND "${all}" "${expected}" at)
    if(at EQUAL -1)
      string(APPEND failures "\n${case_name}: failed without \"${expected}\":\n${out}${err}")
    endif()
  endif()
endforeach()
if(failures)
  message(FATAL_ERROR "layer order check:${failures}")
endif()
file(REMOVE_RECURSE ${QM_WORK_DIR})
