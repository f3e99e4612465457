# The optimised tree's instrumented copy is configured with what it must share with the build
# proper, and configured again when that changes: the compile flags (the profile's counts are matched
# to each function as the flags shape it, so an instrumented copy at -O3 gave a -O2 build no counts
# for hundreds of functions a file) and the NumPy headers (pip builds in an isolated environment
# whose folder is new each time; an instrumented copy that kept the first build's failed the second
# `pip install .` with numpy/arrayobject.h not found). Two configures of the tree, each followed by
# the instrumented copy's own configure, then its cache read.
#   cmake -DQM_SOURCE_DIR=... -DQM_WORK_DIR=... -DQM_PYTHON=... [-DQM_GENERATOR=... -DQM_MAKE_PROGRAM=...] -P pgo_instrumented_configure.cmake
file(REMOVE_RECURSE ${QM_WORK_DIR})
file(MAKE_DIRECTORY ${QM_WORK_DIR})
execute_process(COMMAND ${QM_PYTHON} -c "import numpy; print(numpy.get_include())" RESULT_VARIABLE status
                OUTPUT_VARIABLE numpy OUTPUT_STRIP_TRAILING_WHITESPACE)
if(NOT status EQUAL 0)
  message("NumPy is not importable by ${QM_PYTHON}; nothing to configure")
  return()
endif()
include(${CMAKE_CURRENT_LIST_DIR}/generator_args.cmake)
set(build ${QM_WORK_DIR}/build)
# Each "environment" is a folder of its own holding the same headers, as pip's are.
foreach(case IN ITEMS "first|-O3 -DNDEBUG" "second|-O2 -DNDEBUG")
  string(REPLACE "|" ";" parts "${case}")
  list(GET parts 0 env)
  list(GET parts 1 flags)
  file(CREATE_LINK ${numpy} ${QM_WORK_DIR}/${env} SYMBOLIC)
  execute_process(
    COMMAND ${CMAKE_COMMAND} -S ${QM_SOURCE_DIR} -B ${build} ${generator_args} -DCMAKE_BUILD_TYPE=Release
            -DQM_PGO=ON -DQM_LTO=OFF -DQM_BUILD_TESTS=OFF -DPython_EXECUTABLE=${QM_PYTHON}
            -DPython_NumPy_INCLUDE_DIR=${QM_WORK_DIR}/${env} "-DCMAKE_CXX_FLAGS_RELEASE=${flags}"
    RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the configure with NumPy in ${env} failed:\n${out}${err}")
  endif()
  execute_process(COMMAND ${CMAKE_COMMAND} --build ${build} --target pgo/src/qm_pgo_training-stamp/qm_pgo_training-configure
                  RESULT_VARIABLE status OUTPUT_VARIABLE out ERROR_VARIABLE err)
  if(NOT status EQUAL 0)
    message(FATAL_ERROR "the instrumented copy's configure failed:\n${out}${err}")
  endif()
  file(STRINGS ${build}/pgo/build/CMakeCache.txt cache REGEX "^(Python_NumPy_INCLUDE_DIR|CMAKE_CXX_FLAGS_RELEASE):")
  foreach(expected "Python_NumPy_INCLUDE_DIR:PATH=${QM_WORK_DIR}/${env}" "CMAKE_CXX_FLAGS_RELEASE:STRING=${flags}")
    if(NOT expected IN_LIST cache)
      message(FATAL_ERROR "the instrumented copy's cache lacks ${expected}:\n${cache}")
    endif()
  endforeach()
endforeach()
file(REMOVE_RECURSE ${QM_WORK_DIR})
