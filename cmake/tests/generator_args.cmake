# The generator and make program the calling tree was configured with, as arguments for a nested
# configure (`generator_args`), so that the script's tree builds the way the caller's does.
set(generator_args)
if(QM_GENERATOR)
  list(APPEND generator_args -G ${QM_GENERATOR})
endif()
if(QM_MAKE_PROGRAM)
  list(APPEND generator_args -DCMAKE_MAKE_PROGRAM=${QM_MAKE_PROGRAM})
endif()
