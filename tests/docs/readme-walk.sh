#!/usr/bin/env bash
# The README's five-minute walk runs as written: the first sh block after its
# heading "## Five minutes", run by bash -e in a scratch folder that holds
# the repository's tests/ and the build tree's bin/ where the walk expects
# them (tests/..., build/bin). Then the files the README says it writes are
# there, and the map grid's operation was named.
#   readme-walk.sh ROOT BINDIR
set -uo pipefail

root=$(cd "$1" && pwd) || exit 1
bindir=$(cd "$2" && pwd) || exit 1
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
ln -s "$root/tests" "$work/tests"
mkdir "$work/build"
ln -s "$bindir" "$work/build/bin"

awk '/^## Five minutes/ { section = 1 }
     section && /^```sh$/ { block = 1; next }
     block && /^```$/ { exit }
     block { print }' "$root/README.md" > "$work/walk.sh"
if [ ! -s "$work/walk.sh" ]; then
    echo "readme-walk: no sh block after '## Five minutes' in README.md" >&2
    exit 1
fi

(cd "$work" && bash -e walk.sh) > "$work/walk.out" 2>&1
status=$?
if [ $status -ne 0 ]; then
    cat "$work/walk.out"
    echo "readme-walk: the walk ended with status $status" >&2
    exit 1
fi

failures=0
for file in NET.EIN NET.EIN.frame.json S01.KOO S01.KOV S02.KOO S02.KOV NET.AUS \
    NET.EINNEXAL.TRV NET.EINNEXAL.KOV NET.csv NET.png; do
    if [ ! -s "$work/str1/$file" ]; then
        echo "readme-walk: str1/$file not written"
        failures=$((failures + 1))
    fi
done
if ! head -1 "$work/str1/NET.csv" | grep -q ',easting,northing,height_crs,'; then
    echo "readme-walk: NET.csv has no grid columns"
    failures=$((failures + 1))
fi
if ! tr '\r' '\n' < "$work/walk.out" | grep -q 'nexal crs: GDA2020 / GA LCC from ITRF2020'; then
    echo "readme-walk: the grid's operation was not named; the walk said:"
    cat "$work/walk.out"
    failures=$((failures + 1))
fi
[ $failures -eq 0 ] && echo "readme-walk: the README's walk ran and wrote its files"
exit $((failures > 0))
