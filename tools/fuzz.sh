#!/usr/bin/env bash
# The fuzzer (what `make fuzz` runs): builds the fuzz preset (clang with
# libFuzzer, ASan and UBSan), turns tests/scenarios/*.json into the seed
# corpus, then for each target runs every input kept in its folder of
# fuzz/regressions once and fuzzes for FUZZ_SECONDS (default 300): the module
# through the host (avistack_fuzz, fuzz/regressions), and the bench's
# request handlers (avistack_fuzz_bench, fuzz/regressions/bench_request,
# which also seeds it; and avistack_fuzz_bench_window, the same over a bench
# of several modules in child hosts), and the font door (avistack_fuzz_font,
# fuzz/regressions/font, seeded with the stand-in faces too), and the
# module's tables (avistack_fuzz_module_tables, fuzz/regressions/module_tables,
# which also seeds it: edits to a copy of the real module's tables), and what
# a module host writes back over the pipe protocol (avistack_fuzz_pipe_answers,
# fuzz/regressions/pipe_answers, which also seeds it). The growing corpora
# stay in build/fuzz/corpus, build/fuzz/corpus-bench, build/fuzz/corpus-font
# and the like; a crashing input is written to build/fuzz/findings/ and the
# run fails.
#
#   tools/fuzz.sh         the long run
#   tools/fuzz.sh --ci    a short pass (FUZZ_SECONDS default 30) that `make test`
#                         runs, the targets side by side; without clang it says
#                         so and passes
#
# FUZZ_JOBS runs that many fuzzing processes side by side on each target
# (default: one per core for the long run, one for the short pass).
# A finding is replayed with: build/fuzz/fuzz/avistack_fuzz FILE (or
# avistack_fuzz_bench, avistack_fuzz_bench_window, avistack_fuzz_scenario, avistack_fuzz_panel,
# avistack_fuzz_font, avistack_fuzz_module_tables, avistack_fuzz_xml_gauge or
# avistack_fuzz_pipe_answers for one whose name starts so)
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
ci=0
[[ "${1:-}" == "--ci" ]] && ci=1
seconds=${FUZZ_SECONDS:-$([[ $ci -eq 1 ]] && echo 30 || echo 300)}
jobs=${FUZZ_JOBS:-$([[ $ci -eq 1 ]] && echo 1 || nproc)}

if ! command -v clang++ >/dev/null; then
    echo "fuzz: clang++ is not installed; the fuzz pass is skipped" >&2
    [[ $ci -eq 1 ]] && exit 0
    exit 1
fi

cmake --preset fuzz >/dev/null
cmake --build --preset fuzz

build=$root/build/fuzz
seeds=$build/seeds
findings=$build/findings
rm -rf "$seeds" "$findings"
mkdir -p "$seeds" "$build/corpus" "$findings"
"$build/fuzz/avistack_fuzz_seed" "$seeds" tests/scenarios/*.json

parallel=()
[[ $jobs -gt 1 ]] && parallel=(-jobs="$jobs" -workers="$jobs")

# fuzz NAME REGRESSIONS CORPUS SEEDS...: runs each input in REGRESSIONS (the
# inputs that once found a fault) once, then fuzzes for $seconds, keeping
# what it learns in CORPUS.
fuzz() {
    local name=$1 regressions_dir=$2 corpus=$3
    shift 3
    local fuzzer=$build/fuzz/$name
    mkdir -p "$corpus"
    mapfile -t regressions < <(find "$regressions_dir" -maxdepth 1 -type f 2>/dev/null | sort)
    if [[ ${#regressions[@]} -gt 0 ]]; then
        if ! "$fuzzer" "${regressions[@]}" >"$build/$name-regressions.log" 2>&1; then
            grep -E 'ERROR|runtime error|avistack_fuzz[a-z_]*:|Running:' "$build/$name-regressions.log" | tail -n 5 >&2
            echo "fuzz: an input in $regressions_dir fails again (log: $build/$name-regressions.log)" >&2
            exit 1
        fi
        echo "fuzz: $name: the ${#regressions[@]} inputs in $regressions_dir pass"
    fi
    echo "fuzz: $name: $seconds s from $(find "$@" -type f | wc -l) seeds and $(find "$corpus" -type f | wc -l) kept inputs"
    # From a folder of the target's own, where parallel jobs write their
    # fuzz-N.log files.
    local code=0 log=$build/$name.log jobs_dir=$build/jobs/$name
    mkdir -p "$jobs_dir"
    # The module's programs stop after a few operations (fuzz/fuzz_program.h),
    # so longer inputs would only slow its mutations down; its corpus is small
    # and its inputs short, where libFuzzer's weighing of rare features costs
    # a fifth of the time and gains little.
    local tuning=()
    [[ $name == avistack_fuzz ]] && tuning=(-max_len=256 -entropic=0)
    (cd "$jobs_dir" && "$fuzzer" -max_total_time="$seconds" "${tuning[@]}" -timeout=30 -rss_limit_mb=4096 \
        -print_final_stats=1 -artifact_prefix="$findings/$name-" "${parallel[@]}" "$corpus" "$@") >"$log" 2>&1 ||
        code=$?
    grep -a -E '^(#[0-9]+[[:space:]]+(INITED|DONE)|stat::|SUMMARY|==[0-9]+==ERROR|avistack_fuzz[a-z_]*:|.*runtime error)' "$log" || true
    if [[ $code -ne 0 ]] && ! compgen -G "$findings/$name-*" >/dev/null; then
        tail -n 5 "$log" >&2
        echo "fuzz: $name stopped with status $code and no finding (log: $log)" >&2
        exit 1
    fi
}

mkdir -p "$build/seeds-panel" "$build/seeds-xml-gauge"
cp docs/sample-panel.cfg "$build/seeds-panel/"
cp resources/switches/avistack_switches/*.xml "$build/seeds-xml-gauge/"
# each_target COMMAND: COMMAND NAME REGRESSIONS CORPUS SEEDS... for every
# target: the module through the host, the bench's request handlers (one
# module, and a window of several), the
# readers of scenario, panel and XML gauge files (from the files the tests
# use), the font door, the module's tables (a copy of the real module's
# edited in memory) and the answers of a module host.
each_target() {
    "$@" avistack_fuzz fuzz/regressions "$build/corpus" "$seeds"
    "$@" avistack_fuzz_bench fuzz/regressions/bench_request "$build/corpus-bench" "$root/fuzz/regressions/bench_request"
    "$@" avistack_fuzz_bench_window fuzz/regressions/bench_request "$build/corpus-bench-window" \
        "$root/fuzz/regressions/bench_request"
    "$@" avistack_fuzz_scenario fuzz/regressions/scenario "$build/corpus-scenario" "$root/tests/scenarios"
    "$@" avistack_fuzz_panel fuzz/regressions/panel "$build/corpus-panel" "$build/seeds-panel"
    "$@" avistack_fuzz_xml_gauge fuzz/regressions/xml_gauge "$build/corpus-xml-gauge" "$build/seeds-xml-gauge"
    "$@" avistack_fuzz_font fuzz/regressions/font "$build/corpus-font" "$build/sim/fonts" "$root/fuzz/regressions/font"
    "$@" avistack_fuzz_module_tables fuzz/regressions/module_tables "$build/corpus-module-tables" \
        "$root/fuzz/regressions/module_tables"
    "$@" avistack_fuzz_pipe_answers fuzz/regressions/pipe_answers "$build/corpus-pipe-answers" \
        "$root/fuzz/regressions/pipe_answers"
}

if [[ $ci -eq 1 ]]; then
    # The short pass runs the targets side by side, every one for its full
    # time; their reports follow in the order above.
    names=() pids=()
    start() {
        fuzz "$@" >"$build/$1.report" 2>&1 &
        names+=("$1")
        pids+=($!)
    }
    each_target start
    failed=0
    for i in "${!pids[@]}"; do
        wait "${pids[$i]}" || failed=1
        cat "$build/${names[$i]}.report"
    done
    [[ $failed -eq 0 ]] || exit 1
else
    # The long run gives each target every process in turn.
    each_target fuzz
fi

if compgen -G "$findings/*" >/dev/null; then
    echo "fuzz: findings in $findings:" >&2
    ls "$findings" >&2
    exit 1
fi
echo "fuzz: no findings"
