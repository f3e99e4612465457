# The stages of a build and their wall times, printed as each ends (pip shows them with -v) and
# written to one log file whose path the configure prints: a long `pip install .` then says what
# it is doing instead of only "still running...".
#
#   qm_stages_begin()     before project(): the configure starts here
#   qm_stages_finish()    at the end of the top folder: the configure's time, the build's opening
#                         mark and its closing report
#   qm_stage_command(<var> <stage> [SINCE <mark>] [MARK <mark>] [PGO_JOBS] [SUMMARY] [COMMAND <command...>])
#                         sets <var> to <command> run as a timed stage (cmake/qm_stage_run.cmake)
#
# A mark is a file under <build>/stages holding the time something ended. The instrumented copy of
# the profile-guided build is a build inside this one and reports nothing itself.

set(QM_STAGE_RUNNER ${CMAKE_CURRENT_LIST_DIR}/qm_stage_run.cmake)

macro(qm_stages_begin)
  if(NOT QM_PGO_INSTRUMENT)
    set(QM_STAGE_DIR ${CMAKE_BINARY_DIR}/stages)
    set(QM_STAGE_LOG ${CMAKE_BINARY_DIR}/quillmere-build.log)
    file(REMOVE_RECURSE ${QM_STAGE_DIR})
    execute_process(COMMAND ${CMAKE_COMMAND} -DQM_STAGE_MARK=${QM_STAGE_DIR}/configure-started
                            -DQM_STAGE_LOG=${QM_STAGE_LOG} -DQM_STAGE_NEW_LOG=${CMAKE_BINARY_DIR}
                            -P ${QM_STAGE_RUNNER})
    message(STATUS "quillmere: the build's stages and their times are logged in ${QM_STAGE_LOG}")
  endif()
endmacro()

function(qm_stage_command out stage)
  cmake_parse_arguments(PARSE_ARGV 2 arg "PGO_JOBS;SUMMARY" "SINCE;MARK" "COMMAND")
  set(cmd ${CMAKE_COMMAND} "-DQM_STAGE=${stage}" -DQM_STAGE_LOG=${QM_STAGE_LOG})
  if(arg_SINCE)
    list(APPEND cmd -DQM_STAGE_SINCE=${QM_STAGE_DIR}/${arg_SINCE})
  endif()
  if(arg_MARK)
    list(APPEND cmd -DQM_STAGE_MARK=${QM_STAGE_DIR}/${arg_MARK})
  endif()
  if(arg_PGO_JOBS)
    # The count is chosen when the stage runs, from that build's environment.
    list(APPEND cmd -DQM_STAGE_PGO_JOBS=ON "-DQM_STAGE_JOBS_DEFINE=${QM_PGO_JOBS}")
  endif()
  if(arg_SUMMARY)
    list(APPEND cmd -DQM_STAGE_SUMMARY=${QM_STAGE_DIR}/configure-started)
  endif()
  list(APPEND cmd -P ${QM_STAGE_RUNNER})
  if(arg_COMMAND)
    list(APPEND cmd -- ${arg_COMMAND})
  endif()
  set(${out} ${cmd} PARENT_SCOPE)
endfunction()

function(qm_stages_finish)
  if(QM_PGO_INSTRUMENT)
    return()
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} -DQM_STAGE=configure -DQM_STAGE_LOG=${QM_STAGE_LOG}
                          -DQM_STAGE_SINCE=${QM_STAGE_DIR}/configure-started -P ${QM_STAGE_RUNNER})
  # The opening mark: every library and the instrumented copy wait for it, so that the first stage
  # of the build is timed from here and not from the configure.
  add_custom_target(qm_stage_start COMMAND ${CMAKE_COMMAND} -DQM_STAGE_MARK=${QM_STAGE_DIR}/build-started
                                           -P ${QM_STAGE_RUNNER} VERBATIM)
  qm_libraries_depend_on(qm_stage_start)
  if(TARGET qm_pgo_training)
    add_dependencies(qm_pgo_training qm_stage_start)
  endif()
  # The closing report once the module is linked: the last stage, then the whole log.
  if(TARGET quillmere)
    if(TARGET qm_pgo_training)
      qm_stage_command(report "optimised build" SINCE training-done SUMMARY)
    else()
      qm_stage_command(report "build" SINCE build-started SUMMARY)
    endif()
    add_custom_target(qm_stage_report ALL COMMAND ${report} VERBATIM)
    add_dependencies(qm_stage_report quillmere)
  endif()
endfunction()
