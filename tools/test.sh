#!/usr/bin/env bash
# What `make test` runs: every build and every check, the independent ones side
# by side, then a table of how long each step took.
#
#   lane windows   each Windows preset (WINDOWS_PRESETS) configured and built
#   lane native    the native build, then (once the Windows builds are there,
#                  for the Wine comparison) ctest --preset native
#   lane tsan      the tsan build, then ctest --preset tsan
#   lane fuzz      the fuzz build and its short pass (tools/fuzz.sh --ci)
#
# The native lane and the Windows builds it waits for run at normal priority;
# the tsan and fuzz builds and the fuzz pass run niced with fewer jobs, so
# that they fill the cores the native lane leaves idle and the real-time
# tests of ctest keep theirs. Each step writes build/test-logs/STEP.log; a
# step that fails shows the end of its log.
#
# JOBS (default: the number of cores) sets the parallelism; WINDOWS_PRESETS
# the Windows presets to build (those CMakePresets.json does not define are
# passed over).
set -uo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
jobs=${JOBS:-$(nproc)}
windows_presets=${WINDOWS_PRESETS:-mingw mingw64}
logs=$root/build/test-logs
rm -rf "$logs"
mkdir -p "$logs"
# Work beside the native lane, with a share of the cores each (at least
# one): the fuzz build, the longest, half; the tsan build a third; the
# Windows builds, which the native tests wait for, half.
fuzz_jobs=$(((jobs + 1) / 2))
tsan_jobs=$(((jobs + 2) / 3))
windows_jobs=$(((jobs + 1) / 2))
background_nice=10
started=$(date +%s.%N)

# step NAME NICENESS COMMAND...: runs COMMAND into NAME's log and notes when
# it began and ended, relative to the start, and how it went.
step() {
    local name=$1 niceness=$2
    shift 2
    local begin end code=0
    begin=$(date +%s.%N)
    echo "test: $name started"
    (
        [[ $niceness -eq 0 ]] || renice -n "$niceness" -p "$BASHPID" >/dev/null
        "$@"
    ) >"$logs/$name.log" 2>&1 || code=$?
    end=$(date +%s.%N)
    echo "$begin $end $code" >"$logs/$name.time"
    if [[ $code -ne 0 ]]; then
        tail -n 60 "$logs/$name.log"
        echo "test: $name FAILED with status $code (log: $logs/$name.log)"
    else
        echo "test: $name passed"
    fi
    return $code
}

# build PRESET JOBS: configures and builds one preset.
build() {
    cmake --preset "$1" && cmake --build --preset "$1" -j "$2"
}

defined_presets=$(cmake --list-presets 2>/dev/null | sed -n 's/^ *"\([^"]*\)".*/\1/p')
windows_lane() {
    local preset
    for preset in $windows_presets; do
        if ! grep -qx "$preset" <<<"$defined_presets"; then
            echo "test: no preset $preset in CMakePresets.json; passed over"
            continue
        fi
        step "$preset-build" 0 build "$preset" "$windows_jobs" || return 1
    done
}

# The native lane waits for this file, which holds the Windows lane's status.
windows_done=$logs/windows.done
(
    code=0
    windows_lane || code=$?
    echo "$code" >"$windows_done.part" && mv "$windows_done.part" "$windows_done"
) &
windows_pid=$!

native_lane() {
    step native-build 0 build native "$jobs" || return 1
    while [[ ! -e $windows_done ]]; do
        sleep 0.5
    done
    if [[ $(cat "$windows_done") -ne 0 ]]; then
        echo "test: native-ctest needs the Windows builds, which failed"
        return 1
    fi
    step native-ctest 0 ctest --preset native -j "$jobs"
}

tsan_lane() {
    step tsan-build "$background_nice" build tsan "$tsan_jobs" || return 1
    step tsan-ctest 0 ctest --preset tsan -j "$jobs"
}

fuzz_lane() {
    step fuzz-build "$background_nice" build fuzz "$fuzz_jobs" || return 1
    step fuzz-pass "$background_nice" tools/fuzz.sh --ci
}

native_lane &
native_pid=$!
tsan_lane &
tsan_pid=$!
fuzz_lane &
fuzz_pid=$!

failed=0
for pid in "$windows_pid" "$native_pid" "$tsan_pid" "$fuzz_pid"; do
    wait "$pid" || failed=1
done
[[ $(cat "$windows_done") -eq 0 ]] || failed=1
finished=$(date +%s.%N)

echo
echo "make test: wall seconds per step (the lanes overlap)"
printf '  %-16s %8s %8s %8s  %s\n' step from to seconds result
for time_file in "$logs"/*.time; do
    [[ -e $time_file ]] && echo "$(cat "$time_file") $(basename "$time_file" .time)"
done | sort -n | awk -v s="$started" '{
    printf "  %-16s %8.1f %8.1f %8.1f  %s\n", $4, $1 - s, $2 - s, $2 - $1, $3 == 0 ? "passed" : "FAILED" }'
awk -v s="$started" -v e="$finished" 'BEGIN { printf "  %-16s %8s %8s %8.1f\n", "total", "", "", e - s }'
exit $failed
