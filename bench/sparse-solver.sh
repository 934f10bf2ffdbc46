#!/usr/bin/env bash
# The sparse solver's table of bench/README.md: generated networks of
# NP = 1,000 .. 100,000 points, connected and free, one process each (peak
# memory per network), both fill-reducing orderings; each case run REPEAT
# times (default 3), the line of the fastest solver run kept (the machine is
# shared, so the best of a few is the figure least disturbed by other load).
#   bench/sparse-solver.sh [BUILD_DIR] [NP ...]
set -euo pipefail
build=${1:-build}
shift || true
sizes=("$@")
[ ${#sizes[@]} -eq 0 ] && sizes=(1000 3000 10000 20000 100000)
repeat=${REPEAT:-3}
echo "# $(date -u '+%F %T UTC') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for np in "${sizes[@]}"; do
  for datum in connected free; do
    for ordering in amd metis; do
      best="" bestTime=""
      for ((r = 0; r < repeat; r++)); do
        line=$("$build/bin/nexal-sparse-bench" "$np" "$datum" "$ordering")
        time=$(sed -E 's/.*solver ([0-9.]+) s.*/\1/' <<<"$line")
        if [ -z "$bestTime" ] || awk -v a="$time" -v b="$bestTime" 'BEGIN { exit !(a < b) }'; then
          best=$line bestTime=$time
        fi
      done
      echo "$best"
    done
  done
done
echo "# done $(date -u '+%T UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
