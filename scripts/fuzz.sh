#!/usr/bin/env bash
# Runs the libFuzzer targets of the logic, all at once over the cores.
#
#   scripts/fuzz.sh [-t SECONDS] [-m] [TARGET...]
#
#   -t SECONDS  how long each target runs (default 600: a campaign)
#   -m          merge what the run found into tests/fuzz/corpus/<target>
#   TARGET      some of the targets (default: every one the fuzz build has)
#
# Each target starts from its corpus in tests/fuzz/corpus/<target>; new inputs go to
# build/fuzz/campaign/<target>, a failing input to build/fuzz/findings/<target>/, the
# output to build/fuzz/logs/<target>.log. Exits non-zero when any target failed.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=600
merge=0
while getopts "t:m" opt; do
    case $opt in
        t) seconds=$OPTARG ;;
        m) merge=1 ;;
        *) echo "usage: $0 [-t SECONDS] [-m] [TARGET...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

cmake --preset fuzz >/dev/null
cmake --build build/fuzz

build=$PWD/build/fuzz
if [ $# -gt 0 ]; then targets=("$@"); else mapfile -t targets < "$build/fuzz_targets.txt"; fi

run_one() {
    local t=$1 corpus=$PWD/tests/fuzz/corpus/$1
    local work=$build/campaign/$t findings=$build/findings/$t log=$build/logs/$t.log
    mkdir -p "$work" "$findings" "$build/logs"
    local rc=0
    "$build/tests/fuzz/fuzz_$t" -max_total_time="$seconds" -timeout=20 -rss_limit_mb=3072 -print_final_stats=1 \
        -artifact_prefix="$findings/" "$work" "$corpus" >"$log" 2>&1 || rc=$?
    if [ $rc -eq 0 ] && [ "$merge" = 1 ]; then
        "$build/tests/fuzz/fuzz_$t" -merge=1 "$corpus" "$work" >>"$log" 2>&1 || rc=$?
    fi
    # runs, coverage and features at the end of the run
    local last runs
    last=$(grep -E '^#[0-9]+' "$log" | grep -E 'cov:' | tail -n 1 || true)
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    if [ $rc -eq 0 ]; then
        printf '%-9s ok      runs %-10s %s\n' "$t" "${runs:-?}" "$(grep -oE 'cov: [0-9]+ ft: [0-9]+ corp: [0-9]+/[^ ]+' <<<"$last")"
    else
        printf '%-9s FAILED  see %s and %s\n' "$t" "$log" "$findings"
        grep -E 'property failed|ERROR: (AddressSanitizer|libFuzzer)|runtime error' "$log" | head -n 3 | sed 's/^/          /'
    fi
    return $rc
}

failed=0
pids=()
for t in "${targets[@]}"; do
    run_one "$t" &
    pids+=($!)
done
for pid in "${pids[@]}"; do wait "$pid" || failed=1; done
exit $failed
