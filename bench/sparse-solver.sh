#!/usr/bin/env bash
# The sparse solver's table of bench/README.md: generated networks of
# NP = 1,000 .. 100,000 points, connected and free, one process each (peak
# memory per network), both fill-reducing orderings.
#   bench/sparse-solver.sh [BUILD_DIR] [NP ...]
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 3000 10000 20000 100000)
echo "# $(date -u '+%F %T UTC') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for np in "${sizes[@]}"; do
  for datum in connected free; do
    for ordering in metis amd; do
      "$build/bin/nexal-sparse-bench" "$np" "$datum" "$ordering"
    done
  done
done
echo "# done $(date -u '+%T UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
