#!/bin/sh
# An install as the author of another program meets it: the build installed
# into a temporary DESTDIR, then, against that tree only,
#   - the files of an install are there (BUILD/installed-files.txt) and the
#     installed library exports exactly the installed header's entries;
#   - a C program built through `pkg-config --cflags --libs nexal` and a
#     C++ program built through find_package(Nexal CONFIG) + Nexal::nexal
#     run the example network shipped in share/doc/nexal through the C
#     entries, and their reports begin as report-head.txt does;
#   - the tree moved to another folder: nexal --version, nexal on the
#     example (the same report as the two programs'), import nexal.
#   consumer.sh CMAKE BUILD WORK VERSION CC CXX PYTHON PYTHON_DIR
# PYTHON "" when the module is not built; PYTHON_DIR as the build installs
# it (relative: under the prefix).
set -eu
cmake=$1 build=$2 work=$3 version=$4 cc=$5 cxx=$6 python=$7 pydir=$8
here=$(cd "$(dirname "$0")" && pwd)
prefix=/opt/nexal
stage=$work/stage
root=$stage$prefix

fail() {
  echo "FAILED: $*"
  exit 1
}

rm -rf "$work"
mkdir -p "$work"
DESTDIR=$stage "$cmake" --install "$build" --prefix "$prefix" > "$work/install.log" ||
  fail "cmake --install (see $work/install.log)"

missing=0
while read -r file; do
  [ -e "$root/$file" ] || { echo "not installed: $prefix/$file"; missing=1; }
done < "$build/installed-files.txt"
[ "$missing" -eq 0 ] || fail "files missing from the install"
sh "$here/exported-symbols.sh" "$cc" "$root/lib/libnexal.so" "$root/include/nexal/nexal.h"

# The example network from the install's documents, one copy per run (a run
# writes its exchange files beside the control file).
example() {
  cp -r "$root/share/doc/nexal/examples/stuttgart" "$work/$1"
  echo "$work/$1"
}
# begins REPORT: its first lines are report-head.txt.
begins() {
  lines=$(wc -l < "$here/report-head.txt")
  head -n "$lines" "$1" | cmp -s - "$here/report-head.txt" ||
    fail "$1 does not begin as $here/report-head.txt"
}

# C through pkg-config (the .pc names the prefix; the sysroot is the DESTDIR).
export PKG_CONFIG_PATH="$root/lib/pkgconfig" PKG_CONFIG_SYSROOT_DIR="$stage"
[ "$(pkg-config --modversion nexal)" = "$version" ] || fail "pkg-config --modversion nexal"
# shellcheck disable=SC2046 # the flags are words
"$cc" -std=c99 -Wall -Wextra -Werror -o "$work/consumer-c" "$here/consumer/consumer.c" \
  $(pkg-config --cflags --libs nexal) || fail "the C program does not build"
unset PKG_CONFIG_PATH PKG_CONFIG_SYSROOT_DIR
run=$(example c)
(cd "$run" && LD_LIBRARY_PATH="$root/lib" "$work/consumer-c" NET.EIN NET.AUS) ||
  fail "the C program's run"
begins "$run/NET.AUS"

# C++ through the CMake package.
"$cmake" -S "$here/consumer" -B "$work/cxx-build" -DCMAKE_CXX_COMPILER="$cxx" \
  -DCMAKE_PREFIX_PATH="$root" -DNEXAL_EXPECTED_VERSION="$version" > "$work/cxx.log" 2>&1 ||
  fail "find_package(Nexal) (see $work/cxx.log)"
grep -qx "Nexal_DIR:PATH=$root/lib/cmake/Nexal" "$work/cxx-build/CMakeCache.txt" ||
  fail "find_package found another Nexal: $(grep '^Nexal_DIR' "$work/cxx-build/CMakeCache.txt")"
"$cmake" --build "$work/cxx-build" >> "$work/cxx.log" 2>&1 || fail "the C++ program (see $work/cxx.log)"
run=$(example cxx)
(cd "$run" && "$work/cxx-build/consumer-cxx" NET.EIN NET.AUS) || fail "the C++ program's run"
begins "$run/NET.AUS"
cmp -s "$work/c/NET.AUS" "$work/cxx/NET.AUS" || fail "the C and the C++ program's reports differ"

# The tree moved: the programs find the library and the plugins relative to
# themselves.
mkdir -p "$work/moved"
mv "$root" "$work/moved/nexal"
moved=$work/moved/nexal
"$moved/bin/nexal" --version | grep -q "^nexal $version " || fail "the moved nexal --version"
cp -r "$moved/share/doc/nexal/examples/stuttgart" "$work/moved-run"
(cd "$work/moved-run" && "$moved/bin/nexal" --quiet --plot NET.svg NET.EIN NET.AUS) ||
  fail "the moved nexal on the example"
cmp -s "$work/moved-run/NET.AUS" "$work/c/NET.AUS" || fail "the moved nexal's report differs"
[ -s "$work/moved-run/NET.svg" ] || fail "the moved nexal wrote no plot (the plot plugin)"

if [ -n "$python" ]; then
  case $pydir in
    /*) site=$stage$pydir ;;
    *) site=$moved/$pydir ;;
  esac
  PYTHONPATH=$site PYTHONDONTWRITEBYTECODE=1 "$python" -c '
import sys, nexal
assert nexal.__file__.startswith(sys.argv[1]), nexal.__file__
assert nexal.__version__ == sys.argv[2], nexal.__version__' "$site" "$version" ||
    fail "import nexal from $site"
else
  echo "skipped: import nexal (the Python module is not built)"
fi
echo "installed, built against and run: C (pkg-config), C++ (find_package), the moved tree"
