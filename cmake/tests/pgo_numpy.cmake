# pip builds the optimised tree in an isolated environment whose folder, with the NumPy headers in
# it, is new for every build; the build folder stays. The instrumented copy's configure must be given
# the headers of the present build each time, not keep those of the first (gone by the second
# `pip install .`, whose instrumented build then failed to find numpy/arrayobject.h). Two configures
# of the tree with NumPy at two places, configure only.
#   cmake -DQM_SOURCE_DIR=... -DQM_WORK_DIR=... -DQM_PYTHON=... [-DQM_GENERATOR=... -DQM_MAKE_PROGRAM=...] -P pgo_numpy.cmake
file(REMOVE_RECURSE ${QM_WORK_DIR})
file(MAKE_DIRECTORY ${QM_WORK_DIR})
execute_process(COMMAND ${QM_PYTHON} -c "import numpy; print(numpy.get_include())" RESULT_VARIABLE status
                OUTPUT_VARIABLE numpy OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message("NumPy is not importable by ${QM_PYTHON}; nothing to configure")
  return()
endif()
set(generator_args)
if(QM_GENERATOR)
  list(APPEND generator_args -G ${QM_GENERATOR})
endif()
if(QM_MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${QM_MAKE_PROGRAM})
endif()
set(command ${QM_WORK_DIR}/build/pgo/tmp/qm_pgo_training-cfgcmd.txt)
foreach(env IN ITEMS first second)
  # Each "environment" is a folder of its own holding the same headers, as pip's are.
  file(CREATE_LINK ${numpy} ${QM_WORK_DIR}/${env} SYMBOLIC)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${QM_SOURCE_DIR} -B ${QM_WORK_DIR}/build ${generator_args} -DCMAKE_BUILD_TYPE=Release
            -DQM_PGO=ON -DQM_LTO=OFF -DQM_BUILD_TESTS=OFF -DPython_EXECUTABLE=${QM_PYTHON}
            -DPython_NumPy_INCLUDE_DIR=${QM_WORK_DIR}/${env}
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the configure with NumPy in ${env} failed:\n${out}${err}")
  endif()
  file(READ ${command} configure)
  string(FIND "${configure}" "-DPython_NumPy_INCLUDE_DIR=${QM_WORK_DIR}/${env}" at)
  if(at EQUAL -1)
    message(FATAL_ERROR "the instrumented build's configure does not name NumPy in ${env}:\n${configure}")
  endif()
endforeach()
string(FIND "${configure}" "${QM_WORK_DIR}/first" at)
if(NOT at EQUAL -1)
  message(FATAL_ERROR "the instrumented build's configure still names the first NumPy folder:\n${configure}")
endif()
file(REMOVE_RECURSE ${QM_WORK_DIR})
