# One stage of the build (cmake/qm_stages.cmake): runs the command after "--", if any, and reports
# the stage's wall time on the output and in the log.
#
#   cmake [-DQM_STAGE=<name>] [-DQM_STAGE_LOG=<file>] [-DQM_STAGE_NEW_LOG=<build folder>]
#         [-DQM_STAGE_SINCE=<mark>] [-DQM_STAGE_MARK=<mark>] [-DQM_STAGE_SUMMARY=<mark>]
#         [-DQM_STAGE_PGO_JOBS=ON -DQM_STAGE_JOBS_DEFINE=<n or empty>] -P qm_stage_run.cmake [-- <command...>]
#
# The stage starts at the time in QM_STAGE_SINCE (when that mark exists) or now; QM_STAGE_MARK
# receives the time it ended. With QM_STAGE_PGO_JOBS the command gets "--parallel <n>": QM_PGO_JOBS
# from the environment, else the QM_PGO_JOBS the configure was given, else CMAKE_BUILD_PARALLEL_LEVEL
# from the environment, else the processor count. With QM_STAGE_SUMMARY the log is printed whole,
# with the time since that mark.
cmake_minimum_required(VERSION 3.24)

# Microseconds since the epoch, as a whole number math() can take.
function(qm_now out)
  string(TIMESTAMP s "%s" UTC)
  string(TIMESTAMP us "%f" UTC)
  set(${out} "${s}${us}" PARENT_SCOPE)
endfunction()

# "12.3 s" from a span in microseconds.
function(qm_seconds out span)
  math(EXPR tenths "(${span} + 50000) / 100000")
  math(EXPR whole "${tenths} / 10")
  math(EXPR tenth "${tenths} % 10")
  set(${out} "${whole}.${tenth} s" PARENT_SCOPE)
endfunction()

function(qm_log line)
  message("quillmere build: ${line}")
  if(QM_STAGE_LOG)
    file(APPEND ${QM_STAGE_LOG} "${line}\n")
  endif()
endfunction()

set(command)
set(seen_separator OFF)
math(EXPR last "${CMAKE_ARGC} - 1")
foreach(i RANGE ${last})
  if(seen_separator)
    list(APPEND command "${CMAKE_ARGV${i}}")
  elseif(CMAKE_ARGV${i} STREQUAL "--")
    set(seen_separator ON)
  endif()
endforeach()

if(QM_STAGE_NEW_LOG)
  file(WRITE ${QM_STAGE_LOG} "quillmere build stages in ${QM_STAGE_NEW_LOG}\n")
endif()

qm_now(started)
if(QM_STAGE_SINCE AND EXISTS ${QM_STAGE_SINCE})
  file(READ ${QM_STAGE_SINCE} started)
  string(STRIP "${started}" started)
endif()

set(note "")
if(QM_STAGE_PGO_JOBS)
  if(NOT "$ENV{QM_PGO_JOBS}" STREQUAL "")
    set(jobs "$ENV{QM_PGO_JOBS}")
    set(from "QM_PGO_JOBS in the environment")
  elseif(NOT "${QM_STAGE_JOBS_DEFINE}" STREQUAL "")
    set(jobs "${QM_STAGE_JOBS_DEFINE}")
    set(from "QM_PGO_JOBS given to the configure")
  elseif(NOT "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}" STREQUAL "")
    set(jobs "$ENV{CMAKE_BUILD_PARALLEL_LEVEL}")
    set(from "CMAKE_BUILD_PARALLEL_LEVEL in the environment")
  else()
    cmake_host_system_information(RESULT jobs QUERY NUMBER_OF_LOGICAL_CORES)
    set(from "the processor count")
  endif()
  if(NOT jobs MATCHES "^[1-9][0-9]*$")
    message(FATAL_ERROR "quillmere build: ${from} must be a positive whole number of compile jobs, not '${jobs}'")
  endif()
  list(APPEND command --parallel ${jobs})
  set(note "  (${jobs} compile jobs, from ${from})")
endif()

if(command)
  message("quillmere build: ${QM_STAGE}${note} ...")
  execute_process(COMMAND ${command} RESULT_VARIABLE status)
  qm_now(ended)
  math(EXPR span "${ended} - ${started}")
  qm_seconds(took ${span})
  if(NOT status EQUAL 0)
    qm_log("${QM_STAGE} failed after ${took} (${status})")
    message(FATAL_ERROR "quillmere build: ${QM_STAGE} failed; the log is ${QM_STAGE_LOG}")
  endif()
else()
  qm_now(ended)
  math(EXPR span "${ended} - ${started}")
  qm_seconds(took ${span})
endif()

if(QM_STAGE)
  string(LENGTH "${QM_STAGE}" width)
  set(pad "")
  if(width LESS 20)
    math(EXPR fill "20 - ${width}")
    string(REPEAT " " ${fill} pad)
  endif()
  qm_log("${QM_STAGE}${pad}${took}${note}")
endif()
if(QM_STAGE_MARK)
  file(WRITE ${QM_STAGE_MARK} "${ended}\n")
endif()

if(QM_STAGE_SUMMARY AND EXISTS ${QM_STAGE_SUMMARY})
  file(READ ${QM_STAGE_SUMMARY} first)
  string(STRIP "${first}" first)
  math(EXPR span "${ended} - ${first}")
  qm_seconds(total ${span})
  file(APPEND ${QM_STAGE_LOG} "total               ${total}\n")
  file(READ ${QM_STAGE_LOG} text)
  message("quillmere build: done; stages (also in ${QM_STAGE_LOG}):\n${text}")
endif()
