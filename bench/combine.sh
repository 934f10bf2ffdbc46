#!/usr/bin/env bash
# The multi-year combination of weekly SINEX: nexal-combine over WEEKS
# (default 104) weekly solutions of STATIONS (default 300) stations with their
# full covariance, written by nexal-sinexgen (seed 1).
#
#   bench/combine.sh [BUILD_DIR]        (default: build; benchmarks configured on)
#
# Runs under /usr/bin/time -v, once with the second reading (residuals and
# station-week tests; --no-plots), once without (--no-tests) and once with
# the tests and the plots, and prints wall, CPU
# (user + system), peak memory and the load average before each run. The
# machine is shared: note the load beside the figures.
set -euo pipefail

[ -x /usr/bin/time ] || { echo "combine.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
cmake --build "$build" -j2 --target nexal_combine_cli nexal_sinexgen > /dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
weeks=${WEEKS:-104}
stations=${STATIONS:-300}

"$bin/nexal-sinexgen" --out "$work/weeks" --weeks "$weeks" --stations "$stations" --seed 1 > /dev/null
echo "generated: $(ls "$work/weeks" | grep -c '^w') files, $(du -sh "$work/weeks" | cut -f1)"

measure() {
  local label=$1
  shift
  echo "== $label (load average before: $(cut -d' ' -f1-3 /proc/loadavg))"
  /usr/bin/time -v "$@" > "$work/notes.txt" 2> "$work/time.txt" || { cat "$work/time.txt"; exit 1; }
  cat "$work/notes.txt"
  grep -E "Elapsed|User time|System time|Maximum resident" "$work/time.txt"
}

measure "combination with station-week tests" "$bin/nexal-combine" --no-plots --out "$work/out" \
  "$work"/weeks/w*
measure "combination without the second reading" "$bin/nexal-combine" --no-tests --out "$work/out2" \
  "$work"/weeks/w*
measure "combination with station-week tests and plots" "$bin/nexal-combine" --out "$work/out3" \
  "$work"/weeks/w*
