#!/bin/sh
# One version everywhere: every part of a build says the version of
# project(VERSION) in the top CMakeLists.txt. A part that is not built is
# named and left out, not failed.
#   same-version.sh VERSION BUILD NEXAL NEXAL_SINEX LIBRARY PROBE PYTHON NEXALWIN
# PYTHON: the interpreter the module nexal was built for (in BUILD/python),
# "" when the module is not built; NEXALWIN "" when it is not built.
set -eu
version=$1 build=$2 nexal=$3 sinex=$4 library=$5 probe=$6 python=$7 nexalwin=$8
major=${version%%.*}
failures=0

# The first MAJOR.MINOR.PATCH in the text.
first_version() {
  printf '%s\n' "$1" | grep -oE '[0-9]+\.[0-9]+\.[0-9]+' | head -n 1
}
# agree WHAT TEXT: TEXT holds the version, and as its first version.
agree() {
  found=$(first_version "$2")
  if [ "$found" = "$version" ]; then
    echo "same:    $1 says $version"
  else
    echo "DIFFERS: $1 says '${found:-no version}' in: $2"
    failures=$((failures + 1))
  fi
}
skip() {
  echo "skipped: $1 ($2)"
}

agree "nexal --version" "$("$nexal" --version)"
agree "nexal-sinex --version" "$("$sinex" --version)"

# The C entry, and the header the probe was compiled with.
set -- $("$probe")
agree "NEXALVersion()" "$1"
agree "NEXALVersion()'s numbers" "$2.$3.$4"
agree "NEXAL_VERSION_STRING of nexal_version.h" "$5"

if [ -n "$python" ]; then
  agree "nexal.__version__" \
    "$(PYTHONPATH=$build/python PYTHONDONTWRITEBYTECODE=1 "$python" -c 'import nexal; print(nexal.__version__)')"
else
  skip "nexal.__version__" "the Python module is not built"
fi

if [ -n "$nexalwin" ]; then
  agree "the About box of NEXALWin (NEXALWin --version)" "$("$nexalwin" --version)"
else
  skip "the About box of NEXALWin" "NEXALWin is not built"
fi

# The library's file carries the whole version, its SONAME the major.
agree "the library's file name" "$(basename "$(readlink -f "$library")")"
soname=$(readelf -d "$library" | sed -n 's/.*(SONAME).*\[\(.*\)\]/\1/p')
if [ "$soname" = "libnexal.so.$major" ]; then
  echo "same:    SONAME $soname (major $major)"
else
  echo "DIFFERS: SONAME '$soname', expected libnexal.so.$major"
  failures=$((failures + 1))
fi

# The package: what CPack is configured with, and the .deb where one was
# built in this tree.
agree "the package's version (CPackConfig.cmake)" \
  "$(grep '^set(CPACK_PACKAGE_VERSION ' "$build/CPackConfig.cmake")"
found_deb=
for deb in "$build"/nexal_*.deb; do
  [ -e "$deb" ] || continue
  found_deb=1
  agree "the package $(basename "$deb")" "$(dpkg-deb -f "$deb" Version)"
done
[ -n "$found_deb" ] || skip "the built package" "no nexal_*.deb in $build (make package)"

[ "$failures" -eq 0 ] || { echo "$failures part(s) differ from $version"; exit 1; }
echo "every part says $version"
