#!/usr/bin/env bash
# The fuzzer (what `make fuzz` runs): builds the fuzz preset (clang with
# libFuzzer, ASan and UBSan), turns tests/scenarios/*.json into the seed
# corpus, runs every input kept in fuzz/regressions once, then fuzzes for
# FUZZ_SECONDS (default 300). The growing corpus stays in build/fuzz/corpus;
# a crashing input is written to build/fuzz/findings/ and the run fails.
# The font door's target then does the same from the stand-in faces, with
# fuzz/regressions/font, build/fuzz/corpus-font and build/fuzz/findings-font.
#
#   tools/fuzz.sh         the long run
#   tools/fuzz.sh --ci    a short pass (FUZZ_SECONDS default 30) that `make test`
#                         runs; without clang it says so and passes
#
# FUZZ_JOBS runs that many fuzzing processes side by side (default 1).
# A finding is replayed with: build/fuzz/fuzz/avistack_fuzz FILE
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
ci=0
[[ "${1:-}" == "--ci" ]] && ci=1
seconds=${FUZZ_SECONDS:-$([[ $ci -eq 1 ]] && echo 30 || echo 300)}
jobs=${FUZZ_JOBS:-1}

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is not installed; the fuzz pass is skipped" >&2
    [[ $ci -eq 1 ]] && exit 0
    exit 1
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=$root/build/fuzz
fuzzer=$build/fuzz/avistack_fuzz
seeds=$build/seeds
corpus=$build/corpus
findings=$build/findings
rm -rf "$seeds" "$findings"
mkdir -p "$seeds" "$corpus" "$findings"
"$build/fuzz/avistack_fuzz_seed" "$seeds" tests/scenarios/*.json

# Inputs that once found a fault, each run once.
mapfile -t regressions < <(find fuzz/regressions -maxdepth 1 -type f 2>/dev/null | sort)
if [[ ${#regressions[@]} -gt 0 ]]; then
    if ! "$fuzzer" "${regressions[@]}" >"$build/regressions.log" 2>&1; then
        grep -E 'ERROR|runtime error|avistack_fuzz:|Running:' "$build/regressions.log" | tail -n 5 >&2
        echo "fuzz: an input in fuzz/regressions fails again (log: $build/regressions.log)" >&2
        exit 1
    fi
    echo "fuzz: the ${#regressions[@]} inputs in fuzz/regressions pass"
fi

echo "fuzz: $seconds s from $(find "$seeds" -type f | wc -l) seeds and $(find "$corpus" -type f | wc -l) kept inputs"
parallel=()
[[ $jobs -gt 1 ]] && parallel=(-jobs="$jobs" -workers="$jobs")
# From the build folder, where parallel jobs write their fuzz-N.log files.
(cd "$build" && "$fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$findings/" "${parallel[@]}" "$corpus" "$seeds") 2>&1 |
    grep -E '^(#[0-9]+ +(INITED|DONE)|stat::|SUMMARY|==[0-9]+==ERROR|avistack_fuzz:|.*runtime error)' || true
if compgen -G "$findings/*" >/dev/null; then
    echo "fuzz: findings in $findings:" >&2
    ls "$findings" >&2
    exit 1
fi
echo "fuzz: no findings"

font_fuzzer=$build/fuzz/avistack_fuzz_font
font_seeds=$build/seeds-font
font_corpus=$build/corpus-font
font_findings=$build/findings-font
rm -rf "$font_seeds" "$font_findings"
mkdir -p "$font_seeds" "$font_corpus" "$font_findings"
cp "$build"/sim/fonts/*.ttf "$font_seeds/"
if ! "$font_fuzzer" fuzz/regressions/font/* >"$build/regressions-font.log" 2>&1; then
    grep -E 'ERROR|runtime error|Running:' "$build/regressions-font.log" | tail -n 5 >&2
    echo "fuzz: an input in fuzz/regressions/font fails again (log: $build/regressions-font.log)" >&2
    exit 1
fi
echo "fuzz: fonts, $seconds s from $(find "$font_seeds" -type f | wc -l) seeds and $(find "$font_corpus" -type f | wc -l) kept inputs"
(cd "$build" && "$font_fuzzer" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 -print_final_stats=1 \
    -artifact_prefix="$font_findings/" "${parallel[@]}" "$font_corpus" "$font_seeds") 2>&1 |
    grep -E '^(#[0-9]+ +(INITED|DONE)|stat::|SUMMARY|==[0-9]+==ERROR|.*runtime error)' || true
if compgen -G "$font_findings/*" >/dev/null; then
    echo "fuzz: font findings in $font_findings:" >&2
    ls "$font_findings" >&2
    exit 1
fi
echo "fuzz: no font findings"
