#!/usr/bin/env bash
# Kill test: a run killed with SIGKILL at any moment leaves every exchange
# file absent, the previous complete version, or the new complete version;
# never a file cut off. The next run removes the killed run's temporary files.
#
#   kill-test.sh NEXAL NETGEN WORKDIR [POINTS] [MOMENTS]
#
# Two generated networks with the same point names (seeds 1 and 2) give the
# "previous" and the "new" exchange files. For each moment k = 1..MOMENTS a
# copy of the new network, holding the previous exchange files, is run and
# killed after k / (MOMENTS + 1) of the measured run time.
set -euo pipefail
nexal=$1
netgen=$2
work=$3
points=${4:-400}
moments=${5:-10}
sessions=$((points / 4))

rm -rf "$work"
mkdir -p "$work"
"$netgen" --out "$work/prev" --points "$points" --sessions "$sessions" --seed 1 > /dev/null
"$netgen" --out "$work/new" --points "$points" --sessions "$sessions" --seed 2 > /dev/null
(cd "$work/prev" && "$nexal" --quiet NET.EIN NET.AUS)
start=$(date +%s%N)
(cd "$work/new" && "$nexal" --quiet NET.EIN NET.AUS)
duration_ns=$(($(date +%s%N) - start))
if cmp -s "$work/prev/NET.EINNEXAL.KOV" "$work/new/NET.EINNEXAL.KOV"; then
    echo "kill-test: the two networks give the same cofactor file; nothing to tell apart" >&2
    exit 1
fi

failures=0
killed_while_writing=0
for k in $(seq 1 "$moments"); do
    run="$work/run$k"
    mkdir -p "$run"
    cp "$work/new/"*.KOO "$work/new/"*.KOV "$work/new/NET.EIN" "$run/"
    cp "$work/prev/NET.EINNEXAL.TRV" "$work/prev/NET.EINNEXAL.KOV" "$run/"
    delay_ns=$((duration_ns * k / (moments + 1)))
    (cd "$run" && exec "$nexal" --quiet NET.EIN NET.AUS) &
    pid=$!
    sleep "$(printf '%d.%09d' $((delay_ns / 1000000000)) $((delay_ns % 1000000000)))"
    kill -KILL "$pid" 2> /dev/null || true
    wait "$pid" 2> /dev/null || true
    for suffix in TRV KOV; do
        file="$run/NET.EINNEXAL.$suffix"
        if [ ! -e "$file" ]; then
            state=absent
        elif cmp -s "$file" "$work/prev/NET.EINNEXAL.$suffix"; then
            state=previous
        elif cmp -s "$file" "$work/new/NET.EINNEXAL.$suffix"; then
            state=new
        else
            state=CUT
            failures=$((failures + 1))
        fi
        printf 'moment %2d (%6.3f s) %s: %s\n' "$k" "$(awk -v n="$delay_ns" 'BEGIN { print n / 1e9 }')" \
            "$suffix" "$state"
    done
    if compgen -G "$run/*.nexal-tmp-*" > /dev/null; then killed_while_writing=$((killed_while_writing + 1)); fi
    # The next run completes, cleans the leftovers and writes the new files.
    (cd "$run" && "$nexal" --quiet NET.EIN NET.AUS)
    if compgen -G "$run/*.nexal-tmp-*" > /dev/null; then
        echo "moment $k: temporary files left after the next run:" "$run"/*.nexal-tmp-* >&2
        failures=$((failures + 1))
    fi
    for suffix in TRV KOV; do
        if ! cmp -s "$run/NET.EINNEXAL.$suffix" "$work/new/NET.EINNEXAL.$suffix"; then
            echo "moment $k: the next run did not leave the new $suffix file" >&2
            failures=$((failures + 1))
        fi
    done
done
echo "kill-test: $moments moments, $killed_while_writing killed while writing an output, $failures failures"
[ "$failures" -eq 0 ]
