#!/usr/bin/env bash
# SPDX-FileCopyrightText: 2026 The tmconsole developers
# SPDX-License-Identifier: GPL-3.0-or-later
# Every libFuzzer target that the sanitizer build has (found by name, fuzz_*), each
# from its seed corpus for a million inputs or SECONDS, whichever comes first. What
# a run finds goes to a scratch folder, never into the sources; an input that
# crashed stays in build-san/fuzz-crashes/NAME/. Prints per target, as the other
# benchmarks do:
#   fuzz_NAME_inputs: N   fuzz_NAME_coverage: N edges   fuzz_NAME_new_units: N
#   fuzz_NAME_crashes: N
# A target stops at its first crash, so its crashes are 0 or 1. Run by bench.sh.
#   scripts/fuzz-bench.sh [SECONDS]   600 unless told
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:-600}
runs=1000000
source scripts/deps.sh

# As ./test.sh's sanitizer pass builds it.
dir=build-san
CC=clang CXX=clang++ cmake -S . -B "$dir" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DBUILD_TESTING=ON -DTM_SANITIZE=ON -DTM_FUZZ=ON -DTM_BENCH=OFF -DTM_PACKAGING=OFF >/dev/null
# Qt's generator steps (fuzz_x_autogen) are targets of their own, and no fuzzers.
mapfile -t targets < <(cmake --build "$dir" --target help |
    sed -n 's/^\(fuzz_[A-Za-z0-9_]*\):.*/\1/p' | grep -v '_autogen\(_timestamp_deps\)\?$' | sort -u)
if [ ${#targets[@]} -eq 0 ]; then
    echo "No fuzz target in $dir (libFuzzer needs clang)" >&2
    exit 1
fi
cmake --build "$dir" -j2 --target "${targets[@]}" >&2

export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:strict_string_checks=1
export LSAN_OPTIONS=suppressions=$PWD/tests/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export QT_QPA_PLATFORM=offscreen
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

# The libFuzzer statistic `key` of a run's log, or 0.
stat() {
    sed -n "s/^stat::$1: *\([0-9]*\).*/\1/p" "$2" | tail -n 1 | grep . || echo 0
}

status=0
for target in "${targets[@]}"; do
    name=${target#fuzz_}
    echo "== $target" >&2
    program=$(find "$dir" -type f -name "$target" -perm -u+x | head -n 1)
    if [ -z "$program" ]; then
        echo "$target: built, but no program of that name in $dir" >&2
        status=1
        continue
    fi
    found=$scratch/$name
    crashes=$dir/fuzz-crashes/$name
    mkdir -p "$found" "$crashes"
    # The seeds its test runs from (the last word of its command), else by its name.
    seed=$(sed -n "s/^add_test(\[=\[Fuzz\.$target\]=\] .* \"\([^\"]*\)\")\$/\1/p" \
        "$dir/tests/fuzz/CTestTestfile.cmake" 2>/dev/null || true)
    seeds=()
    [ -z "$seed" ] && seed=tests/fuzz/corpus/$name
    [ -d "$seed" ] && seeds=("$seed")
    log=$scratch/$name.log
    before=$(find "$crashes" -type f | wc -l)
    "$program" -runs=$runs -max_total_time="$seconds" -max_len=4096 -print_final_stats=1 \
        -artifact_prefix="$crashes/" "$found" "${seeds[@]}" >"$log" 2>&1 || status=1
    after=$(find "$crashes" -type f | wc -l)
    # The last status line's cov: the edges covered at the end.
    coverage=$(sed -n 's/^#[0-9]*.*cov: \([0-9]*\).*/\1/p' "$log" | tail -n 1 | grep . || echo 0)
    echo "${target}_inputs: $(stat number_of_executed_units "$log") inputs"
    echo "${target}_coverage: $coverage edges"
    echo "${target}_new_units: $(stat new_units_added "$log") units"
    echo "${target}_crashes: $((after - before)) crashes"
    if [ "$after" -gt "$before" ]; then
        tail -n 40 "$log" >&2
        echo "$target: the input that crashed it is in $crashes" >&2
    fi
done
exit $status
