#!/usr/bin/env bash
# The Debian package of `make package`, checked as a user would meet it:
#   - its control: the version of project(VERSION), Depends computed;
#   - its files (dpkg-deb -c): those an install of its tree holds
#     (BUILD/installed-files.txt, the list the test of an install reads);
#   - unpacked into a temporary folder (not installed): nexal --version runs;
#   - lintian reports no error; its warnings are printed (docs/install.md
#     explains each).
#   scripts/check-package.sh [PACKAGE_BUILD]      (default build-package)
set -euo pipefail
build=${1:-build-package}
config=$build/CPackConfig.cmake
[ -f "$config" ] || { echo "check-package: no $config (make package)"; exit 1; }
setting() {
  sed -n "s/^set($1 \"\(.*\)\")$/\1/p" "$config"
}
version=$(setting CPACK_PACKAGE_VERSION)
prefix=$(setting CPACK_PACKAGING_INSTALL_PREFIX)
deb=$build/nexal_${version}_$(dpkg --print-architecture).deb
[ -f "$deb" ] || { echo "check-package: no $deb (make package)"; exit 1; }
failures=0
fail() {
  echo "check-package: $*"
  failures=$((failures + 1))
}

[ "$(dpkg-deb -f "$deb" Version)" = "$version" ] || fail "Version is not $version"
depends=$(dpkg-deb -f "$deb" Depends)
case $depends in
  *libproj*) ;;
  *) fail "Depends names no PROJ library (dpkg-shlibdeps): $depends" ;;
esac

contents=$(dpkg-deb -c "$deb" | awk '{ print $6 }')
while read -r file; do
  grep -qxF ".$prefix/$file" <<< "$contents" || fail "not in the package: $prefix/$file"
done < "$build/installed-files.txt"

unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
dpkg-deb -x "$deb" "$unpacked"
LD_LIBRARY_PATH=$unpacked$prefix/lib "$unpacked$prefix/bin/nexal" --version |
  grep -q "^nexal $version " || fail "the unpacked nexal --version"

lintian_report=$(lintian --tag-display-limit 0 "$deb" 2>&1 | grep -E '^[EWIN]: ' || true)
errors=$(grep -c '^E: ' <<< "$lintian_report" || true)
[ "$errors" -eq 0 ] || fail "lintian reports $errors error(s)"
echo "lintian on $(basename "$deb"):"
if [ -n "$lintian_report" ]; then sed 's/^/  /' <<< "$lintian_report"; else echo "  nothing"; fi

if [ "$failures" -ne 0 ]; then
  echo "check-package: $failures check(s) failed"
  exit 1
fi
echo "check-package: $(basename "$deb") holds the files of an install, runs unpacked, no lintian error"
