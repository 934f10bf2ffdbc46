#!/usr/bin/env bash
# Runs the example network through the command-line program.
#   scripts/demo.sh [BUILD]      (default build folder: build)
# Copies examples/stuttgart into BUILD/demo/, runs
# `nexal --plot NET.png NET.EIN NET.AUS` there and says where the report, the
# exchange files and the network plot are. Exits with 2 if
# nexal reports an input failure or usage error; a completed run (0) and a run
# ended by a stop condition of the computation (1) both count as a demo.
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
nexal=$build/bin/nexal
demo=$build/demo

if [ ! -x "$nexal" ]; then
    echo "demo: $nexal not found; build the project first (make build)" >&2
    exit 2
fi

rm -rf "$demo"
mkdir -p "$demo"
cp "$root"/examples/stuttgart/* "$demo"/

echo "demo: running nexal --plot NET.png NET.EIN NET.AUS in $demo"
(cd "$demo" && "$nexal" --quiet --plot NET.png NET.EIN NET.AUS)
status=$?
echo "demo: nexal exit status $status"
case $status in
0) echo "demo: computation completed" ;;
1) echo "demo: the computation ended at a stop condition (message above); the report holds what was written before it" ;;
*) echo "demo: input failure or usage error (message above)" ;;
esac
echo "demo: report          $demo/NET.AUS"
echo "demo: coordinates     $demo/NET.EINNEXAL.TRV"
echo "demo: cofactor matrix $demo/NET.EINNEXAL.KOV"
echo "demo: network plot    $demo/NET.png"
echo "demo: true coordinates and the injected gross error: $demo/TRUTH.txt"
if [ "$status" -eq 2 ]; then exit 2; fi
exit 0
