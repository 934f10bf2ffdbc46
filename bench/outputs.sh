#!/usr/bin/env bash
# End-to-end cost of the four result outputs through the command-line runner.
#
#   bench/outputs.sh [BUILD_DIR]     (default: build; needs NEXAL_BUILD_BENCH=ON
#                                     for nexal-netgen)
#
# Generates a connected network of NP points (default 3000, NP/5 sessions of
# 8 to 12 points, 30 % relative) with nexal-netgen, then runs
#   nexal --plot NET.png --geojson NET.geojson --csv NET.csv --sinex NET.SNX
# with NEXAL_PHASE_TIMES=1, REPEAT times (default 3), and prints the wall
# time of the phase "result outputs" (the adapter from the run's results,
# the accuracies, rendering and writing all four files, SINEX covariance by
# the default rule) with the machine's load, and the file sizes; then
# nexal-outputs-timing on the same network: the four outputs REPEAT times in
# one process after one run, wall and CPU time of each round.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
np=${NP:-3000}
repeat=${REPEAT:-3}
cmake --build "$build" -j2 --target nexal_cli nexal_netgen nexal_outputs_timing > /dev/null
work=$(mktemp -d "${TMPDIR:-/tmp}/nexal-outputs.XXXXXX")
trap 'rm -rf "$work"' EXIT

"$build/bin/nexal-netgen" --out "$work" --points "$np" --sessions $((np / 5)) --min-size 8 \
    --max-size 12 --seed 1 --noise-factor 0.85 --relative-share 0.3 > /dev/null
for ((r = 1; r <= repeat; r++)); do
    load=$(cut -d' ' -f1 /proc/loadavg)
    seconds=$(cd "$work" && NEXAL_PHASE_TIMES=1 "$build/bin/nexal" --quiet --plot NET.png \
        --geojson NET.geojson --csv NET.csv --sinex NET.SNX NET.EIN NET.AUS 2>&1 |
        awk '/nexal phase result outputs/ { print $(NF - 1) }')
    echo "NP=$np run $r: result outputs $seconds s (load $load)"
done
(cd "$work" && ls -l NET.png NET.geojson NET.csv NET.SNX | awk '{ printf "  %-12s %12d bytes\n", $NF, $5 }')
(cd "$work" && "$build/bin/nexal-outputs-timing" "$repeat")
