#!/usr/bin/env bash
# The performance figures (what `make benchmarks` runs): the benchmark suite in
# the release preset with its summary table, the ratios measured again as
# interleaved pairs (min and median, the targets checked on the median), then
# the instructions per panel update under callgrind; last, for each Windows
# build there is (build/mingw, build/mingw64), the DLL's panel update under
# Wine against the native library's, as interleaved pairs.
#
#   BENCHMARKS_ARGS="--benchmark_filter=host" tools/benchmarks.sh   other benchmark options
#   BENCHMARKS_ARGS="--paired_repetitions=21" tools/benchmarks.sh   more pairs
#   CALLGRIND_UPDATES=5000 tools/benchmarks.sh                      a longer callgrind run
#   DLL_PAIRS=21 tools/benchmarks.sh                                  more DLL pairs (0: none)
#   DLL_ONLY=1 tools/benchmarks.sh                                    the DLL pairs alone
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target avistack_benchmarks avistack_callgrind_driver avistack-benchmarks-native
windows=()
for preset in mingw mingw64; do
    if [[ -f build/$preset/CMakeCache.txt ]]; then
        cmake --build --preset "$preset" --target avistack-benchmarks-dll
        windows+=("$preset")
    fi
done

# One core for the whole run (BENCHMARKS_CPU, default the last), so that the
# scheduler does not move it between caches.
cpu=${BENCHMARKS_CPU:-$(($(nproc) - 1))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores, run on core $cpu; $(date -u '+%Y-%m-%d %H:%M UTC')"
if [[ -z ${DLL_ONLY:-} ]]; then
    # shellcheck disable=SC2086 # BENCHMARKS_ARGS is a list of options
    "${pin[@]}" build/release/benchmarks/avistack_benchmarks ${BENCHMARKS_ARGS:---benchmark_repetitions=5 --benchmark_report_aggregates_only=true}
    echo
    benchmarks/callgrind.sh build/release/benchmarks/avistack_callgrind_driver "${CALLGRIND_UPDATES:-2000}"
fi

# The DLL's whole-panel update under Wine over the native library's: the two
# batch programs (benchmarks/dll_benchmark.cpp) stay up on the same core, and
# each pair runs a batch of each, about 20 ms, the order alternating; the
# target is checked on the median of the ratios.
readonly dll_target=1.15
dll_pairs() {
    local preset=$1 arch=$2 pairs=$3
    local build=$root/build/$preset
    local prefix=$build/benchmarks/wineprefix
    tests/wine/compare.sh init "$prefix" "$arch" >/dev/null
    local dir
    dir=$(mktemp -d)
    mkfifo "$dir/native.in" "$dir/native.out" "$dir/dll.in" "$dir/dll.out"
    "${pin[@]}" build/release/benchmarks/avistack-benchmarks-native <"$dir/native.in" >"$dir/native.out" &
    local native_pid=$!
    WINEPREFIX=$prefix WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" \
        "${pin[@]}" wine "$build/benchmarks/avistack-benchmarks-dll.exe" --module "$build/module/avistack.dll" \
        <"$dir/dll.in" >"$dir/dll.out" &
    local dll_pid=$!
    local native_in native_out dll_in dll_out
    exec {native_in}>"$dir/native.in" {native_out}<"$dir/native.out" {dll_in}>"$dir/dll.in" {dll_out}<"$dir/dll.out"
    # "ready GAUGES UPDATES" from each
    local native_gauges dll_gauges
    read -r -u "$native_out" _ native_gauges _
    read -r -u "$dll_out" _ dll_gauges _
    if [[ $native_gauges != "$dll_gauges" ]]; then
        echo "$preset: the DLL drives $dll_gauges gauges, the native library $native_gauges" >&2
        return 1
    fi
    local results=() native_ns dll_ns i
    for ((i = 0; i < pairs; i++)); do
        if ((i % 2 == 0)); then
            echo batch >&"$native_in"
            read -r -u "$native_out" native_ns
            echo batch >&"$dll_in"
            read -r -u "$dll_out" dll_ns
        else
            echo batch >&"$dll_in"
            read -r -u "$dll_out" dll_ns
            echo batch >&"$native_in"
            read -r -u "$native_out" native_ns
        fi
        # The Windows program ends its lines with CR LF.
        results+=("$native_ns ${dll_ns%$'\r'}")
    done
    echo quit >&"$native_in"
    echo quit >&"$dll_in"
    exec {native_in}>&- {native_out}<&- {dll_in}>&- {dll_out}<&-
    wait "$native_pid" "$dll_pid"
    tests/wine/compare.sh stop "$prefix" >/dev/null 2>&1 || true
    rm -rf "$dir"
    printf '%s\n' "${results[@]}" | awk -v preset="$preset" -v arch="$arch" -v gauges="$native_gauges" \
        -v target="$dll_target" '
        { native[NR] = $1; dll[NR] = $2; ratio[NR] = $2 / $1 }
        function median(a, n,    i, j, t, b) {
            for (i = 1; i <= n; i++) b[i] = a[i]
            for (i = 2; i <= n; i++) for (j = i; j > 1 && b[j - 1] > b[j]; j--) { t = b[j]; b[j] = b[j - 1]; b[j - 1] = t }
            return n % 2 ? b[(n + 1) / 2] : (b[n / 2] + b[n / 2 + 1]) / 2
        }
        END {
            min = ratio[1]
            for (i = 2; i <= NR; i++) if (ratio[i] < min) min = ratio[i]
            m = median(ratio, NR)
            printf "DLL under Wine (%s, %s) over native, %d-gauge panel update: %.1f ns against %.1f ns (medians); ratio min %.3f / median %.3f of %d pairs; target %.2f: %s\n",
                preset, arch, gauges, median(dll, NR), median(native, NR), min, m, NR, target, m <= target ? "met" : "NOT met"
        }'
}

pairs=${DLL_PAIRS:-11}
if ((pairs > 0 && ${#windows[@]} > 0)) && ! command -v wine >/dev/null; then
    echo "no wine: the DLL's pairs are left out (tools/ensure-deps.sh installs it)"
elif ((pairs > 0)); then
    echo
    ((${#windows[@]} > 0)) || echo "no Windows build: make windows makes build/mingw and build/mingw64"
    for preset in "${windows[@]}"; do
        arch=win32
        [[ $preset == mingw64 ]] && arch=win64
        dll_pairs "$preset" "$arch" "$pairs"
    done
fi
