# qm_add_test(name SOURCES ... DEPS ...): one GoogleTest executable, registered with CTest test by
# test, so `ctest -R` selects single tests; each test is labelled with its executable's name, so
# `ctest -L` selects a library's tests.
option(QM_TEST_DEBUG_INFO "Keep debug information in the C++ test executables" OFF)
# Test sources are mostly GoogleTest macros and tables: -O1 compiled them about 30% faster than
# -O2, and -Og 13-17% faster than -O1 (three test batches), while the libraries they call keep the
# build type's optimisation. Empty keeps the build type's.
set(QM_TEST_OPTIMIZE "-Og" CACHE STRING "Optimisation flag of the C++ test sources")

function(qm_add_test name)
  if(NOT QM_BUILD_TESTS)
    return()
  endif()
  cmake_parse_arguments(ARG "OWN_PCH" "" "SOURCES;DEPS" ${ARGN})
  add_executable(${name} ${ARG_SOURCES})
  target_link_libraries(${name} PRIVATE ${ARG_DEPS} GTest::gtest GTest::gtest_main quillmere::warnings)
  if(ARG_OWN_PCH)
    qm_cheap_compile(${name} TEST OWN_PCH)
  else()
    qm_cheap_compile(${name} TEST)
  endif()
  if(QM_TEST_OPTIMIZE AND NOT CMAKE_BUILD_TYPE STREQUAL "Debug")
    target_compile_options(${name} PRIVATE ${QM_TEST_OPTIMIZE})
  endif()
  if(NOT QM_TEST_DEBUG_INFO)
    # Debug sections of a test executable carry the whole library stack (hundreds of MB each);
    # nobody reads them in CI, and writing them costs link time and disk.
    target_compile_options(${name} PRIVATE -g0)
    target_link_options(${name} PRIVATE -Wl,--strip-debug)
  endif()
  include(GoogleTest)
  # Tests find their fixtures through QM_SOURCE_DIR at run time (test_support::source_dir), so that
  # no compile line names the clone's folder.
  gtest_discover_tests(${name} DISCOVERY_MODE PRE_TEST
                       PROPERTIES LABELS "fast;${name}" ENVIRONMENT "QM_SOURCE_DIR=${PROJECT_SOURCE_DIR}")
endfunction()
