#!/bin/sh
# Runs one compile through ccache so that a clone in another folder (CI's fresh clone) reuses what
# this one compiled.   ccache_launcher.sh CCACHE SOURCE_ROOT COMPILER ARGS...
# The base directory makes ccache hash paths below the source root relative to the build folder,
# and the working directory stays out of the hash (-ffile-prefix-map keeps it out of the objects).
# Without the sloppiness settings ccache refuses every compile that uses a precompiled header; the
# time stamps of a fresh clone's headers must not turn direct hits away either. The toolkit compiled
# by both compilers, with its tests, outgrows ccache's default 5 GB, which would evict the other
# tree's objects; a size the user set is kept.
ccache=$1 root=$2
shift 2
: "${CCACHE_MAXSIZE:=8G}"
CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1 CCACHE_PCH_EXTSUM=1
CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_MAXSIZE CCACHE_BASEDIR CCACHE_NOHASHDIR CCACHE_PCH_EXTSUM CCACHE_SLOPPINESS
# Clang takes the header that goes with a precompiled one as "-Xclang -include -Xclang PATH", which
# ccache hashes as written; given relative to the build folder it is the same in every clone.
out='' dep='' prev='' before=''
for arg do
  shift
  case $prev in
    -o) out=$arg ;;
    -MF) dep=$arg ;;
  esac
  case $before$prev$arg in
    -include-Xclang"$root"/*) arg=$(realpath -m --relative-to=. "$arg") ;;
  esac
  before=$prev prev=$arg
  set -- "$@" "$arg"
done
# A precompiled header is compiled here, never taken from the cache. A Clang header holds the
# absolute names of the files it was built from and checks them when it is loaded, so one clone's
# header is no use to another. A g++ header taken from the cache has been seen to break the
# header guards of the compiles that use it (every header it holds defined twice) when clones of
# different commits share the cache; compiling the seven headers costs about a minute. Either is
# hundreds of megabytes, which every compile that uses it would hash (about a second each), so
# those compiles hash this digest of what went into it (the command with the folder left out, the
# compiler, every file it read) instead of the file itself.
case $out in
  *.pch | *.gch) "$@" || exit $? ;;
  *) exec "$ccache" "$@" ;;
esac
{
  printf '%s\n' "$@" | sed "s|$root|@|g"
  "$1" --version
  sed -e 's/\\$//' -e '1s/^[^:]*://' "$dep" | tr ' ' '\n' | grep -v '^$' | sort -u | xargs -r sha256sum |
    sed "s|$root|@|g"
} | sha256sum >"$out.sum"
