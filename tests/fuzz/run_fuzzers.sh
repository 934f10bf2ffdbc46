#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build tree for a number of seconds each:
#   run_fuzzers.sh BUILD_DIR SECONDS
# SECONDS is wall time; with FUZZ_CLOCK=cpu it is the CPU time of the target
# (user + system), so that a run beside other work still gets its share:
# the target is then interrupted (SIGINT, after which libFuzzer prints its
# final statistics) once its CPU time reaches SECONDS. FUZZ_TARGETS picks a
# subset (default: all). Timed by wall time, FUZZ_JOBS targets run at once
# (default: one per core), so each still has a core of its own; timed by CPU
# time, one after the other.
# Each target starts from its corpus in BUILD_DIR/fuzz/corpus (kept from run
# to run, so that longer runs build on shorter ones) and the seeds made from
# tests/data. Logs go to BUILD_DIR/fuzz/logs; an input that crashes, leaks,
# trips a sanitizer, or runs longer than the per-input timeout (30 s, or 300
# s with FUZZ_CLOCK=cpu, where a niced run may wait for the processor) is
# written to BUILD_DIR/fuzz/crashes. Exit status 1 when any target found
# something.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
clock=${FUZZ_CLOCK:-wall}
targets=${FUZZ_TARGETS:-record_format free_format_reader whole_run sinex_reader geo_json_reader results_file_reader centring_file variance_group_file frame_file discontinuity_file reference_solution station_list}
fuzz="$build/fuzz"
# Fontconfig's process-lifetime font cache (filled when Cairo draws the plot's
# text) is no leak of ours: the sanitizer tree's suppressions apply here too.
suppressions=$(cd "$(dirname "$0")/../sanitizers" && pwd)/lsan.supp
mkdir -p "$fuzz/logs" "$fuzz/crashes"
ticks_per_second=$(getconf CLK_TCK)

# CPU seconds (user + system) of a running process, from /proc/PID/stat;
# fields 14 and 15 counted after the command name, which may hold blanks.
cpu_seconds() {
    local stat
    stat=$(cat "/proc/$1/stat" 2>/dev/null) || { echo -1; return; }
    stat=${stat##*) }
    set -- $stat
    echo $(( (${12} + ${13}) / ticks_per_second ))
}

# Runs one target; prints its result line (and on failure the report's
# lines and the log's name); exit status 1 when it found something.
run_target() {
    local target=$1 log limit timeout pid used rc runs
    mkdir -p "$fuzz/corpus/$target"
    log="$fuzz/logs/$target.log"
    if [ "$clock" = cpu ]; then limit=0; timeout=300; else limit=$seconds; timeout=30; fi
    # -close_fd_mask=1: the engine's standard output (dimension messages of
    # the kernels) is not wanted; sanitizer reports go to standard error.
    ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1 \
    LSAN_OPTIONS=suppressions="$suppressions" \
    UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
    OPENBLAS_NUM_THREADS=1 \
    "$build/bin/fuzz_$target" -max_total_time="$limit" -timeout="$timeout" -rss_limit_mb=2048 \
        -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$fuzz/crashes/$target-" \
        "$fuzz/corpus/$target" "$fuzz/seeds/$target" > "$log" 2>&1 &
    pid=$!
    if [ "$clock" = cpu ]; then
        while kill -0 "$pid" 2>/dev/null; do
            used=$(cpu_seconds "$pid")
            if [ "$used" -ge "$seconds" ]; then kill -INT "$pid"; break; fi
            sleep 5
        done
    fi
    wait "$pid"
    rc=$?
    printf 'fuzz %-20s %4d s %s ... ' "$target" "$seconds" "$clock"
    # 72: libFuzzer's exit status after an interrupt, the normal end of a CPU-timed run.
    if [ $rc -eq 0 ] || { [ "$clock" = cpu ] && [ $rc -eq 72 ]; }; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
        echo "ok (${runs:-?} inputs)"
        return 0
    fi
    echo "FAILED"
    grep -E 'ERROR|SUMMARY|runtime error|fuzz_[a-z_]+:|Test unit written' "$log" | head -20
    echo "  log: $log"
    return 1
}

jobs=1
[ "$clock" = cpu ] || jobs=${FUZZ_JOBS:-$(nproc)}
status=0
if [ "$jobs" -le 1 ]; then
    for target in $targets; do run_target "$target" || status=1; done
    exit $status
fi
# Several at once: each target's lines go to a file of their own and are
# printed in the targets' order once all have ended.
results=$(mktemp -d)
trap 'rm -rf "$results"' EXIT
running=0
for target in $targets; do
    if [ "$running" -ge "$jobs" ]; then wait -n; running=$((running - 1)); fi
    { run_target "$target" > "$results/$target.out" 2>&1; echo $? > "$results/$target.rc"; } &
    running=$((running + 1))
done
wait
for target in $targets; do
    cat "$results/$target.out"
    [ "$(cat "$results/$target.rc")" = 0 ] || status=1
done
exit $status
