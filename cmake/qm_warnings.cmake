# The warning set every library of ours is compiled with.
add_library(qm_warnings INTERFACE)
add_library(quillmere::warnings ALIAS qm_warnings)
target_compile_options(qm_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
  # The set is GCC's: Clang's -Wconversion also turns on -Wsign-conversion, which the code is not
  # written to, and libstdc++ 12 calls its own deprecated get_temporary_buffer (from stable_sort),
  # which Clang reports in every file that sorts; the code declares nothing deprecated of its own.
  $<$<CXX_COMPILER_ID:Clang>:-Wno-sign-conversion -Wno-deprecated-declarations>
  $<$<BOOL:${QM_WERROR}>:-Werror>)
