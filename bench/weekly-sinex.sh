#!/usr/bin/env bash
# Two years of weekly SINEX: the import of 104 weekly solutions of 300
# stations and the adjustment of the input set it writes.
#
#   bench/weekly-sinex.sh [BUILD_DIR]        (default: build; benchmarks configured on)
#
# nexal-sinexgen writes WEEKS (default 104) weekly solutions of STATIONS
# (default 300) stations with their full covariance (one station renamed
# halfway, joined again by its names.txt; one with a discontinuity, SOLN 2,
# from then on, which the import keeps as a second point; one file in the
# upper triangle, one gzipped). Then, each under /usr/bin/time -v:
#   nexal-sinex --progress --names names.txt -o SET w*.snx*
#   nexal --max-session-points STATIONS SET/NET.EIN SET/NET.AUS   (auto solver)
# and prints wall, CPU (user + system), peak memory and the load average
# before each step. The machine is shared: note the load beside the figures.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
weeks=${WEEKS:-104}
stations=${STATIONS:-300}

[ -x /usr/bin/time ] || { echo "weekly-sinex.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
cmake --build "$build" -j2 --target nexal_cli nexal_sinex_cli nexal_sinexgen > /dev/null
bin=$build/bin
work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT

"$bin/nexal-sinexgen" --out "$work/weeks" --weeks "$weeks" --stations "$stations" --seed 1
echo "generated: $(ls "$work/weeks" | grep -c '^w') files, $(du -sh "$work/weeks" | cut -f1)"

measure() {  # measure LABEL LOG
    local wall cpu rss
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$2")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.1f", s }' "$2")
    rss=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$2")
    printf '| %s | %s | %s | %s | %s |\n' "$1" "$wall" "$cpu" "$rss" "$3"
}

printf '| step | wall (s) | CPU (s) | peak memory (MB) | load average before |\n|---|---|---|---|---|\n'
load=$(cut -d' ' -f1-3 /proc/loadavg)
(cd "$work/weeks" && /usr/bin/time -v "$bin/nexal-sinex" --progress --names names.txt \
    -o "$work/set" w*.snx*) > "$work/import.out" 2> "$work/import.log"
measure "import of $weeks files" "$work/import.log" "$load"
load=$(cut -d' ' -f1-3 /proc/loadavg)
(cd "$work/set" && NEXAL_PHASE_TIMES=1 /usr/bin/time -v "$bin/nexal" --quiet \
    --max-session-points "$stations" NET.EIN NET.AUS) > "$work/run.out" 2> "$work/run.log"
measure "adjustment ($(awk 'NR == 1 { print $1 " points, " $2 " sessions" }' "$work/set/NET.EIN"))" \
    "$work/run.log" "$load"
grep '^nexal phase' "$work/run.log" | sed 's/^/    /'
grep -E 'holds|hold more|one point|written' "$work/import.out" | sed 's/^/    /'
