# The timed stages of a build (cmake/qm_stage_run.cmake): each stage's line in the log, the
# instrumented build's job count chosen from the environment at build time, and a failing stage
# failing the build.
#   cmake -DQM_SOURCE_DIR=... -DQM_WORK_DIR=... -P stages.cmake
set(runner ${QM_SOURCE_DIR}/cmake/qm_stage_run.cmake)
file(REMOVE_RECURSE ${QM_WORK_DIR})
file(MAKE_DIRECTORY ${QM_WORK_DIR})
set(log ${QM_WORK_DIR}/build.log)

# Runs the runner under an environment; sets `out` and `status` in the caller.
function(run_stage)
  cmake_parse_arguments(PARSE_ARGV 0 arg "" "" "ENV;ARGS")
  execute_process(COMMAND ${CMAKE_COMMAND} -E env --unset=QM_PGO_JOBS --unset=CMAKE_BUILD_PARALLEL_LEVEL ${arg_ENV}
                          ${CMAKE_COMMAND} -DQM_STAGE_LOG=${log} ${arg_ARGS}
                  RESULT_VARIABLE status OUTPUT_VARIABLE stdout ERROR_VARIABLE stderr)
  set(out "${stdout}${stderr}" PARENT_SCOPE)
  set(status ${status} PARENT_SCOPE)
endfunction()

function(expect text)
  string(FIND "${out}" "${text}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "expected \"${text}\" in:\n${out}")
  endif()
endfunction()

run_stage(ARGS -DQM_STAGE_MARK=${QM_WORK_DIR}/configure-started -DQM_STAGE_NEW_LOG=${QM_WORK_DIR} -P ${runner})

# Which job count the instrumented build gets: environment (variables separated by ","), define,
# expected count and source.
set(cases
  "CMAKE_BUILD_PARALLEL_LEVEL=2|-|2 compile jobs, from CMAKE_BUILD_PARALLEL_LEVEL in the environment"
  "QM_PGO_JOBS=3,CMAKE_BUILD_PARALLEL_LEVEL=2|-|3 compile jobs, from QM_PGO_JOBS in the environment"
  "CMAKE_BUILD_PARALLEL_LEVEL=2|4|4 compile jobs, from QM_PGO_JOBS given to the configure"
  "QM_PGO_JOBS=1|4|1 compile jobs, from QM_PGO_JOBS in the environment")
foreach(case IN LISTS cases)
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 env)
  string(REPLACE "," ";" env "${env}")
  list(GET parts 1 define)
  list(GET parts 2 expected)
  if(define STREQUAL "-")
    set(define "")
  endif()
  string(REGEX MATCH "^[0-9]+" jobs "${expected}")
  run_stage(ENV ${env} ARGS "-DQM_STAGE=instrumented build" -DQM_STAGE_PGO_JOBS=ON
                            "-DQM_STAGE_JOBS_DEFINE=${define}" -P ${runner} -- ${CMAKE_COMMAND} -E echo ran)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the stage failed for ${env}:\n${out}")
  endif()
  expect("ran --parallel ${jobs}")
  expect("instrumented build  (${expected}) ...")
endforeach()

# Without any count the processor count is used.
cmake_host_system_information(RESULT processors QUERY NUMBER_OF_LOGICAL_CORES)
run_stage(ARGS "-DQM_STAGE=instrumented build" -DQM_STAGE_PGO_JOBS=ON -DQM_STAGE_JOBS_DEFINE= -P ${runner}
               -- ${CMAKE_COMMAND} -E echo ran)
expect("ran --parallel ${processors}")

run_stage(ENV CMAKE_BUILD_PARALLEL_LEVEL=many ARGS "-DQM_STAGE=instrumented build" -DQM_STAGE_PGO_JOBS=ON
              -P ${runner} -- ${CMAKE_COMMAND} -E echo ran)
if(status EQUAL 0)
  message(FATAL_ERROR "a job count that is no number was taken:\n${out}")
endif()
# (The error text is wrapped by CMake: its parts are looked for one by one.)
expect("quillmere build: CMAKE_BUILD_PARALLEL_LEVEL in the environment must be a")
expect("not 'many'")

# A stage whose command fails fails the build and says so in the log.
run_stage(ARGS -DQM_STAGE=training -DQM_STAGE_MARK=${QM_WORK_DIR}/training-done -P ${runner}
               -- ${CMAKE_COMMAND} -E false)
if(status EQUAL 0 OR EXISTS ${QM_WORK_DIR}/training-done)
  message(FATAL_ERROR "a failing stage passed:\n${out}")
endif()

# A stage timed from a mark, and the closing summary of the whole log.
run_stage(ARGS "-DQM_STAGE=optimised build" -DQM_STAGE_SINCE=${QM_WORK_DIR}/configure-started
               -DQM_STAGE_SUMMARY=${QM_WORK_DIR}/configure-started -P ${runner})
expect("quillmere build: done; stages (also in ${log}):")
file(READ ${log} text)
foreach(line "quillmere build stages in ${QM_WORK_DIR}" "instrumented build  0." "training failed after "
             "optimised build     0." "total               0.")
  string(FIND "${text}" "${line}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the log lacks \"${line}\":\n${text}")
  endif()
endforeach()
file(REMOVE_RECURSE ${QM_WORK_DIR})
