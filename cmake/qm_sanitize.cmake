# Sanitized builds. QM_SANITIZE names the sanitizers every target is compiled and linked with
# (`./dev test --sanitize` uses address,undefined); a report stops the process, so a test that
# triggers one fails. QM_BUILD_FUZZ adds libFuzzer's coverage hooks for the targets of fuzz/ and
# needs Clang; the ordinary build never does.
set(QM_SANITIZE "" CACHE STRING "Sanitizers to build with, as -fsanitize= takes them (e.g. address,undefined)")
option(QM_BUILD_FUZZ "Build the libFuzzer targets of fuzz/ (Clang only)" OFF)

if(QM_BUILD_FUZZ AND NOT CMAKE_CXX_COMPILER_ID MATCHES "Clang")
  message(FATAL_ERROR "QM_BUILD_FUZZ needs Clang (libFuzzer); ./dev fuzz configures clang++-19")
endif()
if(QM_SANITIZE)
  add_compile_options(-fsanitize=${QM_SANITIZE} -fno-sanitize-recover=all -fno-omit-frame-pointer)
  add_link_options(-fsanitize=${QM_SANITIZE})
endif()
if(QM_BUILD_FUZZ)
  add_compile_options(-fsanitize=fuzzer-no-link)
endif()

# qm_unsanitized(target): compiles `target` without the sanitizers and coverage hooks above. Only
# for code that reads no outside input: the error catalogue, whose generated variants cost about
# twice as much to compile instrumented and were a third of the sanitized tree's compile time.
# Instrumented code calls it as it calls the standard library, which is not instrumented either.
function(qm_unsanitized target)
  get_target_property(options ${target} COMPILE_OPTIONS)
  if(NOT options)
    return()
  endif()
  list(REMOVE_ITEM options -fsanitize=${QM_SANITIZE} -fno-sanitize-recover=all -fsanitize=fuzzer-no-link)
  set_property(TARGET ${target} PROPERTY COMPILE_OPTIONS ${options})
endfunction()
