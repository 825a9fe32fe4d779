#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (preset "fuzz", into build/fuzz) and
# runs each for a bounded time under AddressSanitizer and UndefinedBehaviorSanitizer.
# Any finding (a crash, a failed check, a sanitizer report, a leak, an input
# that runs too long or takes too much memory) fails the run; the input is
# kept in build/fuzz/findings/ and the log in build/fuzz/logs/.
#   scripts/fuzz.sh                    every target, 30 s each
#   scripts/fuzz.sh -t 300 ini_file    the named targets (without zv_fuzz_), 300 s each
# The targets are those fuzz/CMakeLists.txt makes: it lists them, with their
# seed folders, in build/fuzz/fuzz_targets.txt. Each target's corpus grows in
# build/fuzz/corpus/<target>/ from run to run; the seeds are only read.
set -euo pipefail
cd "$(dirname "$0")/.."

seconds=30
while getopts t: option; do
    case "$option" in
    t) seconds="$OPTARG" ;;
    *) echo "usage: scripts/fuzz.sh [-t seconds] [target ...]" >&2; exit 2 ;;
    esac
done
shift $((OPTIND - 1))

scripts/setup.sh --fuzz
cmake --preset fuzz >/dev/null
out=build/fuzz
list="$out/fuzz_targets.txt"

names=() binaries=() seed_lists=()
while IFS=$'\t' read -r name binary seeds; do
    [[ -n "$name" ]] || continue
    if [[ $# -gt 0 ]]; then
        wanted=0
        for arg in "$@"; do [[ "zv_fuzz_$arg" == "$name" || "$arg" == "$name" ]] && wanted=1; done
        [[ $wanted -eq 1 ]] || continue
    fi
    names+=("$name") binaries+=("$binary") seed_lists+=("$seeds")
done <"$list"
if [[ ${#names[@]} -eq 0 ]]; then
    echo "fuzz: no target to run (the list is $list)" >&2
    exit 1
fi
cmake --build --preset fuzz --target "${names[@]}"

export ASAN_OPTIONS="detect_leaks=1:strict_string_checks=1"
export UBSAN_OPTIONS="halt_on_error=1:print_stacktrace=1"
mkdir -p "$out/findings" "$out/logs"
failed=()
for i in "${!names[@]}"; do
    name="${names[$i]}" binary="${binaries[$i]}"
    corpus="$out/corpus/$name" log="$out/logs/$name.log"
    mkdir -p "$corpus"
    seeds=()
    IFS=':' read -r -a folders <<<"${seed_lists[$i]}"
    for folder in "${folders[@]}"; do
        if [[ -d "$folder" ]]; then seeds+=("$folder"); fi
    done
    start=$SECONDS
    status=0
    "$binary" -max_total_time="$seconds" -timeout=10 -rss_limit_mb=2048 -print_final_stats=1 \
        -artifact_prefix="$out/findings/$name-" "$corpus" "${seeds[@]}" >"$log" 2>&1 || status=$?
    elapsed=$((SECONDS - start))
    runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -n 1)
    units=$(find "$corpus" -type f | wc -l)
    reports="ERROR: (Address|Leak|UndefinedBehavior)Sanitizer|runtime error:"
    if [[ $status -ne 0 ]] || grep -q -E "$reports" "$log"; then
        failed+=("$name")
        echo "fuzz: $name: FINDING after ${elapsed} s (exit $status), log $log:"
        grep -E "ERROR|runtime error|SUMMARY|Test unit written" "$log" | head -n 20 || true
    else
        echo "fuzz: $name: ${runs:-?} runs in ${elapsed} s, corpus of $units inputs, no finding"
    fi
done
if [[ ${#failed[@]} -gt 0 ]]; then
    echo "fuzz: findings in ${failed[*]}"
    exit 1
fi
echo "fuzz: ${#names[@]} passed, 0 failed"
