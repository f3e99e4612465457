# Profile-guided optimisation of the optimised build users install (pip, wheels). The build first
# makes an instrumented copy of the module in a folder of its own (pgo/build), runs the training
# road of tools/pgo/train.py with it, then compiles every library against the profile that run
# wrote: branch layout and inlining follow where reading and writing molecules spend their time,
# and code the training does not reach is optimised as it would be without a profile. It costs a
# second, plain build of the module; QM_PGO=OFF leaves it out.
#
#   qm_pgo_setup()          before the libraries: the compile options of either build
#   qm_pgo_order_targets()  after them: nothing of the build proper compiles before the training
if(CMAKE_BUILD_TYPE STREQUAL "Release" AND CMAKE_CXX_COMPILER_ID STREQUAL "GNU" AND QM_BUILD_PYTHON
   AND NOT QM_SANITIZE AND NOT QM_BUILD_FUZZ AND NOT CMAKE_CROSSCOMPILING)
  set(qm_pgo_default ON)
else()
  set(qm_pgo_default OFF)
endif()
option(QM_PGO "Profile-guided optimisation of the optimised build" ${qm_pgo_default})
# The instrumented build's compile jobs are chosen when it runs (cmake/qm_stage_run.cmake):
# QM_PGO_JOBS from the environment, else this define, else CMAKE_BUILD_PARALLEL_LEVEL from the
# environment, else the processor count. The define holds for the configure it is given to only, so
# that a later `pip install .` in the same build folder follows its own environment again.
set(QM_PGO_JOBS "${QM_PGO_JOBS}")
unset(QM_PGO_JOBS CACHE)
# Set by the build proper for its instrumented copy only: the folder the training writes to.
set(QM_PGO_INSTRUMENT "" CACHE PATH "Build instrumented, writing the profile to this folder")
mark_as_advanced(QM_PGO_INSTRUMENT)
# The code the training road does not run: libraries whose counts after a training run were all
# zero but for a few calls (the error catalogue, whose classes are made only for refusals, and five
# libraries no reader or writer calls), and the two later parts of the Python error catalogue. The
# instrumented copy compiles them at -O1 without counters, about half the time of an instrumented
# -O3 compile (the catalogues alone were a quarter of that build); the build proper finds no counts
# for them and so optimises them as without a profile, as it does untrained code anyway
# (-fprofile-partial-training below).
set(QM_PGO_UNTRAINED_LIBRARIES errors cx ringdecomposer alignment tautomer reaction)
set(QM_PGO_UNTRAINED_SOURCES python/src/generated/py_catalogue_2.gen.cpp python/src/generated/py_catalogue_3.gen.cpp)
set(QM_PGO_UNTRAINED_OPTIONS -O1 -fno-profile-arcs -fno-profile-values)

macro(qm_pgo_setup)
  if(QM_PGO_INSTRUMENT)
    # Counter files are named by the object's path below the build folder, so the build proper,
    # in another folder, finds each under the same name. Atomic counters: a worker thread of the
    # training must not lose counts.
    add_compile_options(-fprofile-generate=${QM_PGO_INSTRUMENT} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                        -fprofile-update=prefer-atomic)
    add_link_options(-fprofile-generate=${QM_PGO_INSTRUMENT})
  elseif(QM_PGO)
    if(NOT Python_EXECUTABLE)
      find_package(Python 3.10 QUIET COMPONENTS Interpreter)
    endif()
    if(NOT Python_EXECUTABLE)
      message(FATAL_ERROR "QM_PGO: the training needs a Python interpreter (give Python_EXECUTABLE, or QM_PGO=OFF)")
    endif()
    set(qm_pgo_root ${CMAKE_BINARY_DIR}/pgo)
    set(qm_pgo_profile ${qm_pgo_root}/profile)
    # What the instrumented copy must share with the build proper, given to its configure as cache
    # entries: the compile flags (counts are matched to each function as the flags shape it, and a
    # function compiled another way, -O2 against -O3, finds none of them, which the build would not
    # show: the profile's warnings are off below) and the NumPy headers (pip builds in an isolated
    # environment whose folder is new each time, so a cache that kept the first build's would look
    # for them in a folder gone by the second `pip install .`). A change runs its configure again.
    string(TOUPPER "${CMAKE_BUILD_TYPE}" qm_pgo_config)
    set(qm_pgo_cache_args "-DCMAKE_CXX_FLAGS:STRING=${CMAKE_CXX_FLAGS}"
                          "-DCMAKE_CXX_FLAGS_RELEASE:STRING=${CMAKE_CXX_FLAGS_${qm_pgo_config}}")
    foreach(var IN ITEMS Python_NumPy_INCLUDE_DIR Python3_NumPy_INCLUDE_DIR)
      if(${var})
        list(APPEND qm_pgo_cache_args "-D${var}:PATH=${${var}}")
      endif()
    endforeach()
    include(ExternalProject)
    # Both steps are timed stages of the build (cmake/qm_stages.cmake); the instrumented build is
    # timed from the start of the build, so its own configure counts in it.
    qm_stage_command(qm_pgo_build "instrumented build" SINCE build-started MARK instrumented-done PGO_JOBS
                     COMMAND ${CMAKE_COMMAND} --build <BINARY_DIR> --target quillmere)
    qm_stage_command(qm_pgo_train "training" MARK training-done
                     COMMAND ${CMAKE_COMMAND} -E env PYTHONPATH=<BINARY_DIR>/python
                             ${Python_EXECUTABLE} ${CMAKE_SOURCE_DIR}/tools/pgo/train.py)
    # Run on every build: the instrumented copy rebuilds what changed, and the profile is written
    # afresh from it, so a changed source is compiled against counts of its own code. The
    # instrumented copy needs no link-time optimisation: the counters are placed, and read back,
    # when each file is compiled.
    ExternalProject_Add(qm_pgo_training
      SOURCE_DIR ${CMAKE_SOURCE_DIR}
      PREFIX ${qm_pgo_root}
      BINARY_DIR ${qm_pgo_root}/build
      CMAKE_ARGS -DCMAKE_BUILD_TYPE=Release -DQM_PGO=OFF -DQM_LTO=OFF -DQM_BUILD_TESTS=OFF
                 -DQM_BUILD_BENCH=OFF -DQM_BUILD_PYTHON=ON -DQM_PGO_INSTRUMENT=${qm_pgo_profile}
                 -DCMAKE_CXX_COMPILER=${CMAKE_CXX_COMPILER} -DPython_EXECUTABLE=${Python_EXECUTABLE}
                 -DPython3_EXECUTABLE=${Python_EXECUTABLE}
      CMAKE_CACHE_ARGS ${qm_pgo_cache_args}
      BUILD_COMMAND ${qm_pgo_build}
      INSTALL_COMMAND ${CMAKE_COMMAND} -E rm -rf ${qm_pgo_profile}
              COMMAND ${qm_pgo_train}
      BUILD_ALWAYS ON
      USES_TERMINAL_BUILD ON
      USES_TERMINAL_INSTALL ON)
    # Files without counts (the tests, benchmarks) compile as without a profile; so do functions of
    # files generated into the build folder, whose recorded paths differ between the two builds
    # (the compiler then leaves their counts unused).
    add_compile_options(-fprofile-use=${qm_pgo_profile} -fprofile-prefix-path=${CMAKE_BINARY_DIR}
                        -fprofile-partial-training -Wno-missing-profile -Wno-coverage-mismatch)
  endif()
endmacro()

function(qm_pgo_order_targets)
  if(QM_PGO_INSTRUMENT)
    # Appended to the targets' own options, after the build type's -O3 and the counters above.
    foreach(lib IN LISTS QM_PGO_UNTRAINED_LIBRARIES)
      if(TARGET qm_${lib})
        set_property(TARGET qm_${lib} APPEND PROPERTY COMPILE_OPTIONS ${QM_PGO_UNTRAINED_OPTIONS})
      endif()
    endforeach()
    if(TARGET qm_pybinding)
      # A source of its own options leaves its unity batch; the other batches keep their names,
      # and so their counts.
      list(TRANSFORM QM_PGO_UNTRAINED_SOURCES PREPEND ${CMAKE_SOURCE_DIR}/ OUTPUT_VARIABLE sources)
      set_source_files_properties(${sources} TARGET_DIRECTORY qm_pybinding PROPERTIES
                                  COMPILE_OPTIONS "${QM_PGO_UNTRAINED_OPTIONS}")
    endif()
    return()
  endif()
  if(NOT QM_PGO)
    return()
  endif()
  qm_libraries_depend_on(qm_pgo_training)
  if(TARGET qm_pybinding)
    add_dependencies(qm_pybinding qm_pgo_training)
  endif()
endfunction()
