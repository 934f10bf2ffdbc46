#!/usr/bin/env bash
# End-to-end benchmark of the command-line runner on synthetic networks.
#
#   bench/run.sh [BUILD_DIR]        (default: build, as `make build` leaves it)
#
# For NP = 100, 500, 1000, 2000, 3000 points, connected and free, it generates
# a network with nexal-netgen (NP/5 sessions of 8 to 12 points, 30 % of them
# relative in the connected networks, 80 % datum points in the free ones,
# noise 0.85 of the stated sigmas so that the global test passes), runs the
# CLI under /usr/bin/time -v with NEXAL_PHASE_TIMES=1 and records the wall
# time, the peak memory and the time of every phase; then the bare LAPACK
# dpotrf + dpotri of the same order (nexal-bare-inverse), and the literal
# reference path (NEXAL_REFERENCE_KERNELS=1) when it can finish within the
# limit. Every run and every bare inversion is repeated, alternately, and the
# best wall time of each kept.
#
# Environment:
#   SIZES            point counts (default "100 500 1000 2000 3000")
#   DATUMS           "connected free" (default) or one of them
#   REPEAT           runs per case, best kept (default 3)
#   REFERENCE_LIMIT  seconds for one reference-path run (default 60); a size
#                    whose predicted time (cubic in NP from the last one
#                    measured) exceeds it is not started
#   WORK             folder for the networks (default: a fresh temporary one,
#                    removed at the end unless KEEP=1)
#
# Prints a Markdown table (also written to WORK/results.md) and the raw
# figures (WORK/results.tsv).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
build=$(cd "${1:-$root/build}" && pwd)
sizes=${SIZES:-"100 500 1000 2000 3000"}
datums=${DATUMS:-"connected free"}
repeat=${REPEAT:-3}
reference_limit=${REFERENCE_LIMIT:-60}

[ -x /usr/bin/time ] || { echo "run.sh: /usr/bin/time is missing (package time)" >&2; exit 1; }
cmake --build "$build" -j2 --target nexal_cli nexal_netgen nexal_bare_inverse > /dev/null
bin=$build/bin
for tool in nexal nexal-netgen nexal-bare-inverse; do
    [ -x "$bin/$tool" ] || { echo "run.sh: $bin/$tool was not built" >&2; exit 1; }
done

if [ -n "${WORK:-}" ]; then
    work=$WORK
    mkdir -p "$work"
else
    work=$(mktemp -d "${TMPDIR:-/tmp}/nexal-bench.XXXXXX")
    [ "${KEEP:-0}" = 1 ] || trap 'rm -rf "$work"' EXIT
fi

# seconds from /usr/bin/time's "h:mm:ss" or "m:ss.ss"
wall_seconds() {
    awk -F': ' '/Elapsed \(wall clock\)/ {
        n = split($2, p, ":"); s = 0
        for (i = 1; i <= n; i++) s = s * 60 + p[i]
        printf "%.2f", s }' "$1"
}
peak_mb() { awk '/Maximum resident set size/ { printf "%.0f", $NF * 1024 / 1e6 }' "$1"; }
phase() {  # phase LOG NAME
    awk -v name="$2" 'index($0, "nexal phase " name " ") == 1 { printf "%.3f", $(NF - 1) }' "$1"
}
fmt() { awk -v v="$1" -v d="$2" 'BEGIN { printf "%.*f", d, v }'; }

load_before=$(cut -d' ' -f1-3 /proc/loadavg)
tsv=$work/results.tsv
md=$work/results.md
printf 'np\tdatum\tsessions\torder\twall\tbare\tratio\tpeak_mb\tlimit_mb\tsizing\tinput\tadjustment\tanalysis\tfinal\tkov_share\treference\tload\n' > "$tsv"
{
    echo "| NP | datum | NS | order | run (s) | bare dpotrf+dpotri (s) | run / bare | peak RSS (MB) | limit (MB) | sizing (s) | input + equations (s) | adjustment (s) | analysis (s) | final coords + KOV (s) | KOV share | adjustment / (3NP)^3 (ps) | session phases / NS (ms) | final / 9NP^2 (ns) | reference path (s) | load |"
    echo "|---:|---|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---:|---|---:|"
} > "$md"

for datum in $datums; do
    last_reference_np=0
    last_reference_time=0
    for np in $sizes; do
        ns=$((np / 5))
        [ "$ns" -ge 2 ] || ns=2
        case_dir=$work/$datum-$np
        options=(--points "$np" --sessions "$ns" --min-size 8 --max-size 12 --seed 1 --noise-factor 0.85)
        if [ "$datum" = free ]; then
            options+=(--free --datum-share 0.8)
            order=$((3 * np + 3))
        else
            options+=(--relative-share 0.3)
            order=$((3 * np))
        fi
        load=$(cut -d' ' -f1 /proc/loadavg)
        rm -rf "$case_dir"
        "$bin/nexal-netgen" --out "$case_dir" "${options[@]}" > /dev/null

        # The run and the bare inversion alternate, so that both meet the
        # same spells of load on a shared machine; the best of each is kept.
        best=""
        bare=""
        for ((r = 1; r <= repeat; r++)); do
            log=$case_dir/run$r.log
            (cd "$case_dir" && NEXAL_PHASE_TIMES=1 /usr/bin/time -v "$bin/nexal" --quiet NET.EIN NET.AUS) \
                2> "$log" || { echo "run.sh: the run of $datum NP=$np failed; see $log" >&2; cat "$log" >&2; exit 1; }
            w=$(wall_seconds "$log")
            if [ -z "$best" ] || awk -v a="$w" -v b="$(wall_seconds "$best")" 'BEGIN { exit !(a < b) }'; then
                best=$log
            fi
            b=$("$bin/nexal-bare-inverse" "$order" 1 | awk '{ print $2 }')
            if [ -z "$bare" ] || awk -v a="$b" -v c="$bare" 'BEGIN { exit !(a < c) }'; then
                bare=$b
            fi
        done
        grep -aq "MODELL GLOBAL BEST" "$case_dir/NET.AUS" ||
            echo "run.sh: note: $datum NP=$np does not pass the global test" >&2
        kov_values=$(wc -w < "$case_dir/NET.EINNEXAL.KOV")
        [ "$kov_values" -eq $((1 + 9 * np * np)) ] ||
            { echo "run.sh: NEXAL.KOV of $datum NP=$np holds $kov_values values" >&2; exit 1; }

        wall=$(wall_seconds "$best")
        peak=$(peak_mb "$best")
        limit=$(awk -v n="$np" 'BEGIN { printf "%.0f", (1.2 * 8 * (3 * n + 3) ^ 2 + 100e6) / 1e6 }')
        sizing=$(phase "$best" sizing)
        input=$(awk -v a="$(phase "$best" "pre-scan")" -v b="$(phase "$best" "control file")" \
                    -v c="$(phase "$best" "session data")" -v d="$(phase "$best" "observation equations")" \
                    'BEGIN { printf "%.3f", a + b + c + d }')
        adjustment=$(phase "$best" "network adjustment")
        analysis=$(phase "$best" "observation analysis")
        final=$(phase "$best" "final coordinates")
        ratio=$(awk -v a="$wall" -v b="$bare" 'BEGIN { printf "%.2f", a / b }')
        kov_share=$(awk -v a="$final" -v b="$wall" 'BEGIN { printf "%.0f %%", 100 * a / b }')
        per_cube=$(awk -v t="$adjustment" -v n="$np" 'BEGIN { printf "%.1f", t / (3 * n) ^ 3 * 1e12 }')
        per_session=$(awk -v a="$input" -v b="$analysis" -v s="$ns" 'BEGIN { printf "%.3f", (a + b) / s * 1e3 }')
        per_value=$(awk -v t="$final" -v n="$np" 'BEGIN { printf "%.0f", t / (9 * n * n) * 1e9 }')

        # The literal reference path: MINV and full-width accumulation.
        reference="not run"
        predicted=0
        if [ "$last_reference_np" -gt 0 ]; then
            predicted=$(awk -v t="$last_reference_time" -v a="$last_reference_np" -v b="$np" \
                            'BEGIN { printf "%.0f", t * (b / a) ^ 3 }')
        fi
        if [ "$last_reference_np" -ge 0 ] && [ "$predicted" -le "$reference_limit" ]; then
            cp "$case_dir/NET.AUS" "$case_dir/FAST.AUS"
            start=$(date +%s.%N)
            if (cd "$case_dir" && NEXAL_REFERENCE_KERNELS=1 timeout "$reference_limit" \
                    "$bin/nexal" --quiet NET.EIN NET.AUS > /dev/null 2>&1); then
                end=$(date +%s.%N)
                t=$(awk -v a="$start" -v b="$end" 'BEGIN { printf "%.2f", b - a }')
                if cmp -s "$case_dir/NET.AUS" "$case_dir/FAST.AUS"; then
                    reference="$t (same report)"
                else
                    reference="$t (REPORT DIFFERS)"
                fi
                last_reference_np=$np
                last_reference_time=$t
            else
                reference="> $reference_limit"
                last_reference_np=-1
            fi
        elif [ "$last_reference_np" -lt 0 ]; then
            reference="> $reference_limit"
        else
            reference="not run (predicted $predicted)"
        fi

        printf '%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\t%s\n' "$np" "$datum" "$ns" \
            "$order" "$wall" "$bare" "$ratio" "$peak" "$limit" "$sizing" "$input" "$adjustment" \
            "$analysis" "$final" "$kov_share" "$reference" "$load" >> "$tsv"
        printf '| %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s | %s |\n' \
            "$np" "$datum" "$ns" "$order" "$wall" "$bare" "$ratio" "$peak" "$limit" \
            "$(fmt "$sizing" 2)" "$(fmt "$input" 2)" "$(fmt "$adjustment" 2)" "$(fmt "$analysis" 3)" \
            "$(fmt "$final" 2)" "$kov_share" "$per_cube" "$per_session" "$per_value" "$reference" "$load" >> "$md"
        echo "run.sh: $datum NP=$np: ${wall} s, bare ${bare} s, ${peak} MB" >&2
        [ "${KEEP:-0}" = 1 ] || rm -rf "$case_dir"
    done
done

echo "Machine: $(lscpu | sed -n 's/^Model name: *//p'), $(nproc) cores;" \
     "load average before $load_before, after $(cut -d' ' -f1-3 /proc/loadavg); best of $repeat"
cat "$md"
