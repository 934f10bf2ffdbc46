#!/usr/bin/env bash
# The start of the programs: what `nexal --version` costs (wall time of RUNS
# calls: median, minimum and maximum, and the median CPU time, in ms) and how
# many shared libraries the dynamic loader opens for it (LD_DEBUG=libs),
# then the same for a run
# of the 3,000-point connected network of sparse-end-to-end.sh on the sparse
# solver (report and NEXAL.TRV), and once each with --gpkg and --plot, which
# load their plugin at first use. One line per case, with the load average
# as the case began.
#
#   bench/startup.sh [BUILD_DIR]
# Environment: RUNS (calls of --version, default 50), RUN_REPEATS (runs of
# the network, default 5), WORK (folder for the network, default a temporary
# one, removed at the end).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
runs=${RUNS:-50}
repeats=${RUN_REPEATS:-5}
bin=$build/bin
work=${WORK:-$(mktemp -d)}
[ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT

# Wall and CPU (user + system) times in ms of "$@" run `count` times, as
# "wall median (min–max) | CPU median".
timed() {
  local count=$1; shift
  local walls=() cpus=() line
  local TIMEFORMAT='%3R %3U %3S'
  for ((i = 0; i < count; ++i)); do
    line=$( { time "$@" > /dev/null 2>&1; } 2>&1 )
    walls+=("$(awk '{ printf "%.1f", $1 * 1000 }' <<< "$line")")
    cpus+=("$(awk '{ printf "%.1f", ($2 + $3) * 1000 }' <<< "$line")")
  done
  local wall cpu
  wall=$(printf '%s\n' "${walls[@]}" | sort -n |
    awk '{ t[NR] = $1 } END { printf "%.1f (%.1f–%.1f)", t[int((NR + 1) / 2)], t[1], t[NR] }')
  cpu=$(printf '%s\n' "${cpus[@]}" | sort -n | awk '{ t[NR] = $1 } END { printf "%.1f", t[int((NR + 1) / 2)] }')
  echo "$wall | $cpu"
}

# Shared libraries the loader opens for "$@" (the program itself not counted).
libraries() {
  LD_DEBUG=libs "$@" 2>&1 > /dev/null | grep -c 'calling init:' || true
}

echo "# $(date -u '+%F %T UTC') $(nproc) cores, $(uname -r)"
echo "| case | load | wall median (min–max), ms | CPU median, ms | libraries loaded |"
load=$(cut -d' ' -f1 /proc/loadavg)
"$bin/nexal" --version > /dev/null  # the page cache warm
echo "| nexal --version ($runs calls) | $load | $(timed "$runs" "$bin/nexal" --version) | $(libraries "$bin/nexal" --version) |"

dir=$work/connected-3000
if [ ! -f "$dir/NET.EIN" ]; then
  mkdir -p "$dir"
  "$bin/nexal-netgen" --out "$dir" --points 3000 --sessions 600 --min-size 8 --max-size 12 \
    --seed 1 --noise-factor 0.85 --relative-share 0.3 > /dev/null
fi
cd "$dir"
run=("$bin/nexal" --quiet --solver sparse NET.EIN NET.AUS)
load=$(cut -d' ' -f1 /proc/loadavg)
echo "| 3,000 points, sparse ($repeats runs) | $load | $(timed "$repeats" "${run[@]}") | $(libraries "${run[@]}") |"
for output in "--gpkg NET.gpkg" "--plot NET.svg"; do
  rm -f NET.gpkg NET.svg
  load=$(cut -d' ' -f1 /proc/loadavg)
  # shellcheck disable=SC2086
  echo "| 3,000 points, sparse, $output ($repeats runs) | $load | $(timed "$repeats" "${run[@]}" $output) | $(libraries "${run[@]}" $output) |"
done
echo "# done $(date -u '+%T UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
