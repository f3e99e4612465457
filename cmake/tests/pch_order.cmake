# The owners of the shared precompiled headers wait for the build's opening mark, as the libraries
# do: otherwise an optimised build compiles them beside the instrumented build's own jobs, one job
# more than CMAKE_BUILD_PARALLEL_LEVEL allows.
#   cmake -DQM_BUILD_DIR=... -DQM_NINJA=... -P pch_order.cmake
file(GLOB owners LIST_DIRECTORIES true ${QM_BUILD_DIR}/*/CMakeFiles/qm_pch_*.dir
     ${QM_BUILD_DIR}/*/*/CMakeFiles/qm_pch_*.dir)
if(NOT owners)
  message(FATAL_ERROR "no precompiled-header owner found under ${QM_BUILD_DIR}")
endif()
foreach(dir IN LISTS owners)
  get_filename_component(name ${dir} NAME_WE)
  execute_process(COMMAND ${QM_NINJA} -C ${QM_BUILD_DIR} -t query cmake_object_order_depends_target_${name}
                  OUTPUT_VARIABLE out RESULT_VARIABLE status)
  if(NOT status EQUAL 0 OR NOT out MATCHES "\\|\\| qm_stage_start")
    message(FATAL_ERROR "${name} does not wait for qm_stage_start:\n${out}")
  endif()
endforeach()
