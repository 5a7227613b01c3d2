#!/usr/bin/env bash
# Makes the seed corpora and runs every fuzzer of a fuzz build for a bounded time each.
#
# usage: tests/fuzz/run_fuzzers.sh <fuzz build folder> [seconds per target, default 60]
#
# The seeds are written into <build>/fuzz/seeds from the feeds beside the project; what a fuzzer
# learns is kept in <build>/fuzz/corpus, and an input that crashes it in <build>/fuzz/artifacts.
# Runs as many targets at once as there are cores (TRELVANTO_FUZZ_JOBS). Prints one line per
# target with its executions, and exits non-zero when any target failed.
set -uo pipefail

root=$(cd "$(dirname "$0")/../.." && pwd)
build=$(cd "${1:?usage: $0 <fuzz build folder> [seconds]}" && pwd)
seconds=${2:-60}
# The shared feeds: where the build was told they are, else beside the project.
data=${TRELVANTO_DATA_DIR:-$(sed -n 's/^TRELVANTO_DATA_DIR:PATH=//p' "$build/CMakeCache.txt" 2>/dev/null)}
data=${data:-$root/../shared/data}
bin=$build/tests/fuzz
work=$build/fuzz

"$bin/fuzz_make_seeds" "$work/seeds" "$data" || exit 1
mkdir -p "$work/artifacts" "$work/logs"

# One target: its result line goes to <logs>/<name>.result.
fuzz_one() {
    local target=$1 name log start rc execs corpus took
    name=$(basename "$target")
    mkdir -p "$work/corpus/$name" "$work/seeds/$name"
    log=$work/logs/$name.log
    start=$(date +%s)
    "$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=2560 -print_final_stats=1 \
        -artifact_prefix="$work/artifacts/$name-" "$work/corpus/$name" "$work/seeds/$name" >"$log" 2>&1
    rc=$?
    took=$(( $(date +%s) - start ))
    execs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
    corpus=$(find "$work/corpus/$name" -type f | wc -l)
    if [ "$rc" -eq 0 ]; then
        printf '%-24s passed  %10s executions in %3d s, corpus %d\n' "$name" "${execs:-?}" "$took" "$corpus"
    else
        printf '%-24s FAILED  %10s executions in %3d s (exit %d); log: %s\n' "$name" "${execs:-?}" "$took" "$rc" "$log"
        grep -E 'ERROR|SUMMARY|Test unit written|^[a-z].*: value|^".*"' "$log" | head -8 | sed 's/^/    /'
    fi >"$work/logs/$name.result"
}

# As many targets at once as there are cores: each still has one core for its whole time.
jobs=${TRELVANTO_FUZZ_JOBS:-$(nproc)}
targets=$(find "$bin" -maxdepth 1 -type f -executable -name 'fuzz_*' ! -name fuzz_make_seeds | sort)
rm -f "$work"/logs/*.result
running=0
for target in $targets; do
    if [ "$running" -ge "$jobs" ]; then
        wait -n
        running=$((running - 1))
    fi
    fuzz_one "$target" &
    running=$((running + 1))
done
wait

passed=0
failed=0
for target in $targets; do
    result=$work/logs/$(basename "$target").result
    cat "$result"
    if grep -q '  passed  ' "$result"; then passed=$((passed + 1)); else failed=$((failed + 1)); fi
done
echo "fuzzers: $passed passed, $failed failed"
[ "$failed" -eq 0 ]
