#!/usr/bin/env bash
# End to end through the command-line runner on the sparse solver (report
# and NEXAL.TRV, no NEXAL.KOV): generated networks of NP = 1,000 .. 100,000
# points, connected and free (the networks of bench/run.sh: NP/5 sessions of
# 8 to 12 points, 30 % relative in the connected ones, 80 % datum points in
# the free ones, noise 0.85). One line per case: the generator's time, the
# run's wall time, CPU time (user + system) and peak memory (/usr/bin/time
# -v), the load average as the run began, the time of every phase
# (NEXAL_PHASE_TIMES=1: wall, then "cpu" with the CPU time of all threads
# and the memory held at the phase's end) and the sparse solver's figures
# (nonzeros of the factor, the times of ordering, factorization and selected
# inversion).
#
#   bench/sparse-end-to-end.sh [BUILD_DIR]
# Environment: SIZES (default "1000 3000 10000 20000 100000"), DATUMS
# (default "connected free"), THREADS (--threads of the runs, default auto),
# WORK (folder for the networks, default a temporary one, removed at the end
# unless KEEP=1).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${SIZES:-"1000 3000 10000 20000 100000"}
datums=${DATUMS:-"connected free"}
threads=${THREADS:-auto}
[ -x /usr/bin/time ] || { echo "sparse-end-to-end.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
bin=$build/bin
work=${WORK:-$(mktemp -d)}
[ -n "${KEEP:-}" ] || [ -n "${WORK:-}" ] || trap 'rm -rf "$work"' EXIT
echo "# $(date -u '+%F %T UTC') $(nproc) cores, load $(cut -d' ' -f1-3 /proc/loadavg)"
for np in $sizes; do
  for datum in $datums; do
    dir=$work/$datum-$np
    options=(--points "$np" --sessions $((np / 5)) --min-size 8 --max-size 12 --seed 1 --noise-factor 0.85)
    if [ "$datum" = free ]; then options+=(--free --datum-share 0.8); else options+=(--relative-share 0.3); fi
    generated=skipped
    if [ ! -f "$dir/NET.EIN" ]; then
      mkdir -p "$dir"
      start=$(date +%s.%N)
      "$bin/nexal-netgen" --out "$dir" "${options[@]}" > /dev/null
      generated=$(awk -v a="$start" -v b="$(date +%s.%N)" 'BEGIN { printf "%.2f", b - a }')
    fi
    rm -f "$dir"/NET.EINNEXAL.*
    load=$(cut -d' ' -f1 /proc/loadavg)
    (cd "$dir" && NEXAL_PHASE_TIMES=1 /usr/bin/time -v "$bin/nexal" --quiet --solver sparse \
        --threads "$threads" NET.EIN NET.AUS > /dev/null 2> run.err) || { echo "NP $np $datum: run failed"; tail -3 "$dir/run.err"; continue; }
    wall=$(awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, t, ":"); s = 0; for (i = 1; i <= n; ++i) s = s * 60 + t[i]; print s }' "$dir/run.err")
    cpu=$(awk -F': ' '/User time|System time/ { s += $2 } END { printf "%.2f", s }' "$dir/run.err")
    peak=$(awk -F': ' '/Maximum resident set size/ { printf "%.0f", $2 / 1024 }' "$dir/run.err")
    phases=$(awk '/^nexal phase/ { name = $3; for (i = 4; i < NF - 1; ++i) name = name "_" $i; printf "%s %s", name, $(NF - 1) }
                  /^nexal cpu/ { for (i = 4; i <= NF; ++i) if ($i == "s") { printf " (cpu %s, %s MB); ", $(i - 1), $(i + 2); break } }' "$dir/run.err")
    figures=$(sed -n 's/^nexal sparse solver: //p' "$dir/run.err")
    [ -f "$dir/NET.EINNEXAL.KOV" ] && echo "NP $np $datum: a NEXAL.KOV was written" >&2
    echo "| $np | $datum | $load | $generated | $wall | $cpu | $peak | $figures | $phases |"
  done
done
echo "# done $(date -u '+%T UTC'), load $(cut -d' ' -f1-3 /proc/loadavg)"
