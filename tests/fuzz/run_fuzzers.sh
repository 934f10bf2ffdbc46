#!/usr/bin/env bash
# Runs every fuzz target of a fuzz build tree for a number of seconds each:
#   run_fuzzers.sh BUILD_DIR SECONDS
# Each target starts from its corpus in BUILD_DIR/fuzz/corpus (kept from run
# to run, so that longer runs build on shorter ones) and the seeds made from
# tests/data. Logs go to BUILD_DIR/fuzz/logs; an input that crashes, leaks,
# trips a sanitizer, or runs longer than 30 s is written to
# BUILD_DIR/fuzz/crashes. Exit status 1 when any target found something.
set -uo pipefail
build=$(cd "$1" && pwd)
seconds=$2
fuzz="$build/fuzz"
mkdir -p "$fuzz/logs" "$fuzz/crashes"
status=0
for target in record_format free_format_reader whole_run sinex_reader geo_json_reader; do
    mkdir -p "$fuzz/corpus/$target"
    log="$fuzz/logs/$target.log"
    printf 'fuzz %-20s %4d s ... ' "$target" "$seconds"
    # -close_fd_mask=1: the engine's standard output (dimension messages of
    # the kernels) is not wanted; sanitizer reports go to standard error.
    if ASAN_OPTIONS=halt_on_error=1:detect_leaks=1:print_stacktrace=1 \
       UBSAN_OPTIONS=halt_on_error=1:print_stacktrace=1 \
       OPENBLAS_NUM_THREADS=1 \
       "$build/bin/fuzz_$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2048 \
           -close_fd_mask=1 -print_final_stats=1 -artifact_prefix="$fuzz/crashes/$target-" \
           "$fuzz/corpus/$target" "$fuzz/seeds/$target" > "$log" 2>&1; then
        runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$log" | grep -o '[0-9]*$')
        echo "ok (${runs:-?} inputs)"
    else
        echo "FAILED"
        grep -E 'ERROR|SUMMARY|runtime error|fuzz_[a-z_]+:|Test unit written' "$log" | head -20
        echo "  log: $log"
        status=1
    fi
done
exit $status
