#!/usr/bin/env bash
# Regenerates the example network examples/stuttgart/ with nexal-netgen.
# Builds nothing: run after building (default build folder: build).
#   scripts/make-example.sh [BUILD]
# The arguments below are fixed: the same program gives the same files, byte for
# byte, so the committed example can be checked by running this script and
# `git diff --stat examples/`.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-build}
case $build in /*) ;; *) build=$root/$build ;; esac
netgen=$build/bin/nexal-netgen
out=$root/examples/stuttgart

if [ ! -x "$netgen" ]; then
    echo "make-example: $netgen not found; build the target nexal_netgen first" >&2
    exit 2
fi

# 30 points within 30 km of Stuttgart, 12 sessions of 5-10 neighbouring points
# (mixed absolute and relative), correlated covariances, one point without
# approximate coordinates and one gross error of 6.5 cm.
rm -f "$out"/NET.EIN "$out"/S[0-9]*.KOO "$out"/S[0-9]*.KOV "$out"/TRUTH.txt
"$netgen" --out "$out" --seed 33 \
    --points 30 --sessions 12 --min-size 5 --max-size 10 --relative-share 0.4 \
    --missing-approx 1 --gross-errors 1 --gross-size 0.065 \
    --center-lat 48.78 --center-lon 9.18 --radius-km 30
