# The owners of the shared precompiled headers wait for the build's opening mark, as the libraries
# do: otherwise an optimised build compiles them beside the instrumented build's own jobs, one job
# more than CMAKE_BUILD_PARALLEL_LEVEL allows.
#   cmake -DQM_BUILD_DIR=... -DQM_NINJA=... -P pch_order.cmake
# The owners are taken from the build graph: an owner folder left in an older tree, whose target
# has gone, is not one.
execute_process(COMMAND ${QM_NINJA} -C ${QM_BUILD_DIR} -t targets all OUTPUT_VARIABLE targets
                RESULT_VARIABLE status)
string(REGEX MATCHALL "cmake_object_order_depends_target_qm_pch_[A-Za-z0-9_]+" owners "${targets}")
list(REMOVE_DUPLICATES owners)
list(TRANSFORM owners REPLACE "^cmake_object_order_depends_target_" "")
if(NOT status EQUAL 0 OR NOT owners)
  message(FATAL_ERROR "no precompiled-header owner found in the build graph of ${QM_BUILD_DIR}")
endif()
foreach(name IN LISTS owners)
  execute_process(COMMAND ${QM_NINJA} -C ${QM_BUILD_DIR} -t query cmake_object_order_depends_target_${name}
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "\\|\\| qm_stage_start")
    message(FATAL_ERROR "${name} does not wait for qm_stage_start:\n${out}")
  endif()
endforeach()
