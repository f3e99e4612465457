# Outside packages, looked for at configure time by the folder that uses them. A package that is
# missing does not stop CMake at once: every missing package is collected with the name of what
# provides it, and qm_report_missing_packages() (the root's last step) stops the configure with one
# list, so a new machine learns everything it lacks in seconds rather than in a compile step.
#
#   qm_require_package(TBB DEBIAN libtbb-dev PYPI tbb-devel WHAT "oneTBB" [COMPONENTS ...]
#                      [VERSION 1.2] [TARGET TBB::tbb])
#
# WHAT names the package for people; TARGET is the imported target the package must give (a found
# package without it counts as missing). Packages known to CMake's own find modules are asked for
# the same way.
function(qm_require_package name)
  cmake_parse_arguments(ARG "" "DEBIAN;PYPI;WHAT;VERSION;TARGET" "COMPONENTS" ${ARGN})
  set(find_args ${name})
  if(ARG_VERSION)
    list(APPEND find_args ${ARG_VERSION})
  endif()
  if(ARG_COMPONENTS)
    list(APPEND find_args COMPONENTS ${ARG_COMPONENTS})
  endif()
  # GLOBAL: the imported targets serve every folder, not only the one that asked.
  find_package(${find_args} QUIET GLOBAL)
  set(found ${${name}_FOUND})
  if(found AND ARG_TARGET AND NOT TARGET ${ARG_TARGET})
    set(found FALSE)
  endif()
  if(found)
    return()
  endif()
  if(NOT ARG_WHAT)
    set(ARG_WHAT ${name})
  endif()
  set(hint "  ${ARG_WHAT} (CMake package ${name}")
  if(ARG_COMPONENTS)
    list(JOIN ARG_COMPONENTS ", " components)
    string(APPEND hint " with ${components}")
  endif()
  string(APPEND hint "): Debian package ${ARG_DEBIAN}")
  if(ARG_PYPI)
    string(APPEND hint ", or PyPI package ${ARG_PYPI}")
  endif()
  set_property(GLOBAL APPEND PROPERTY QM_MISSING_PACKAGES "${hint}")
endfunction()

function(qm_report_missing_packages)
  get_property(missing GLOBAL PROPERTY QM_MISSING_PACKAGES)
  if(NOT missing)
    return()
  endif()
  list(REMOVE_DUPLICATES missing)
  list(JOIN missing "\n" lines)
  message(FATAL_ERROR "quillmere cannot be built: these packages are missing.\n${lines}\n"
                      "On Debian or Ubuntu: apt-get install the Debian packages named above; "
                      "elsewhere, install them and point CMAKE_PREFIX_PATH at them.")
endfunction()
