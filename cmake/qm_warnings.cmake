# The warning set every library of ours is compiled with.
add_library(qm_warnings INTERFACE)
add_library(quillmere::warnings ALIAS qm_warnings)
target_compile_options(qm_warnings INTERFACE
  -Wall -Wextra -Wpedantic -Wconversion -Wshadow -Wnon-virtual-dtor -Wimplicit-fallthrough
  $<$<BOOL:${QM_WERROR}>:-Werror>)
