#!/usr/bin/env bash
# The soak: one seeded random run of every gauge, natively and under Wine
# against each DLL (i686 and x86-64), side by side. The digest lines of every
# run must be equal, and none may stop on a host error, a broken element rule
# or a sanitizer report (the native preset builds with ASan and UBSan).
#
#   tools/soak.sh                       builds the native, mingw and mingw64 presets, then
#                                       ten million updates (what `make soak` runs;
#                                       about an hour with the sanitizers, a quarter
#                                       with SOAK_PRESET=release, as long as Wine takes)
#   tools/soak.sh --updates 20000 --native-build build/native --windows-build build/mingw
#                                       uses those builds as they are (the CTest pass)
#
# Options (or the environment variables in brackets):
#   --seed S [SOAK_SEED, 1]  --updates N [SOAK_UPDATES, 10000000]  --every K [SOAK_EVERY, 100000]
#   --native-build DIR  --windows-build DIR  --windows64-build DIR  (given: nothing is
#                       built, and only the Windows builds named run)
#   SOAK_PRESET: the native preset to build and run (default native, with ASan and UBSan)
#   --native-only       no Wine run
# A run keeps its output in <native build>/soak/<machines>/ (native,
# i686, x86-64 or i686+x86-64), so that the two CTest passes, which run side
# by side, never write the same files. Exit status 77
# when there is no Windows build or no Wine to compare with. The x86-64 host
# runs in a 64-bit prefix of its own (WINEPREFIX64, default
# <native build>/wineprefix64).
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seed=${SOAK_SEED:-1}
updates=${SOAK_UPDATES:-10000000}
every=${SOAK_EVERY:-100000}
native_build=""
windows_build=""
windows64_build=""
native_only=0

while [[ $# -gt 0 ]]; do
    case "$1" in
    --seed)
        seed=$2
        shift 2
        ;;
    --updates)
        updates=$2
        shift 2
        ;;
    --every)
        every=$2
        shift 2
        ;;
    --native-build)
        native_build=$2
        shift 2
        ;;
    --windows-build)
        windows_build=$2
        shift 2
        ;;
    --windows64-build)
        windows64_build=$2
        shift 2
        ;;
    --native-only)
        native_only=1
        shift
        ;;
    *)
        echo "soak: unknown option $1" >&2
        exit 2
        ;;
    esac
done

if [[ -z "$native_build" ]]; then
    preset=${SOAK_PRESET:-native}
    native_build=$root/build/$preset
    (cd "$root" && cmake --preset "$preset" >/dev/null && cmake --build --preset "$preset" --target avistack-sim)
    if [[ $native_only -eq 0 && -z "$windows_build" && -z "$windows64_build" ]]; then
        windows_build=$root/build/mingw
        windows64_build=$root/build/mingw64
        (cd "$root" && cmake --preset mingw >/dev/null && cmake --build --preset mingw)
        (cd "$root" && cmake --preset mingw64 >/dev/null && cmake --build --preset mingw64)
    fi
fi

native_sim=$native_build/sim/avistack-sim
if [[ ! -x "$native_sim" ]]; then
    echo "soak: no native host at $native_sim" >&2
    exit 1
fi
# The Windows builds to compare with: a name (i686 or x86-64) and its build.
machines=() builds=()
if [[ $native_only -eq 0 ]]; then
    for pair in "i686:$windows_build" "x86-64:$windows64_build"; do
        build=${pair#*:}
        [[ -n "$build" ]] || continue
        if [[ ! -f "$build/sim/avistack-sim.exe" || ! -f "$build/module/avistack.dll" ]]; then
            echo "soak: no ${pair%%:*} Windows build at $build; skipped" >&2
            continue
        fi
        machines+=("${pair%%:*}")
        builds+=("$build")
    done
    if [[ ${#builds[@]} -eq 0 ]]; then
        echo "soak: no Windows build to compare with; skipped" >&2
        exit 77
    fi
    if ! command -v wine >/dev/null; then
        echo "soak: wine is not installed; skipped" >&2
        exit 77
    fi
fi

label=native
[[ ${#machines[@]} -eq 0 ]] || label=$(IFS=+ && echo "${machines[*]}")
out=$native_build/soak/$label
mkdir -p "$out"
args=(soak --seed "$seed" --updates "$updates" --every "$every")
echo "soak: seed $seed, $updates updates" >&2

"$native_sim" "${args[@]}" >"$out/native.out" 2>"$out/native.err" &
native_pid=$!
wine_pids=()
if [[ ${#builds[@]} -gt 0 ]]; then
    # The prefixes the Wine comparison tests use, made the same way.
    prefix32=${WINEPREFIX:-$native_build/wineprefix}
    prefix64=${WINEPREFIX64:-$native_build/wineprefix64}
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
    unset DISPLAY WAYLAND_DISPLAY
    for i in "${!builds[@]}"; do
        if [[ ${machines[$i]} == i686 ]]; then
            prefix=$prefix32 arch=win32
        else
            prefix=$prefix64 arch=win64
        fi
        WINEPREFIX=$prefix bash "$root/tests/wine/compare.sh" init "$prefix" "$arch" >/dev/null
        WINEPREFIX=$prefix wine "${builds[$i]}/sim/avistack-sim.exe" --module "${builds[$i]}/module/avistack.dll" \
            "${args[@]}" >"$out/wine-${machines[$i]}.out" 2>"$out/wine-${machines[$i]}.err" &
        wine_pids+=($!)
    done
fi

status=0
if ! wait "$native_pid"; then
    echo "soak: the native run failed:" >&2
    tail -n 5 "$out/native.err" >&2
    status=1
fi
for i in "${!wine_pids[@]}"; do
    if ! wait "${wine_pids[$i]}"; then
        echo "soak: the ${machines[$i]} Wine run failed:" >&2
        tail -n 5 "$out/wine-${machines[$i]}.err" >&2
        status=1
    fi
done
[[ $status -eq 0 ]] || exit $status

echo "native: $(tail -n 1 "$out/native.out")"
for machine in "${machines[@]}"; do
    echo "wine ${machine}: $(tail -n 1 "$out/wine-$machine.out")"
    if ! cmp -s "$out/native.out" "$out/wine-$machine.out"; then
        echo "soak: the native and $machine digests differ; first difference:" >&2
        diff "$out/native.out" "$out/wine-$machine.out" | head -n 4 >&2
        exit 1
    fi
done
[[ ${#machines[@]} -eq 0 ]] || echo "soak: native and Wine (${machines[*]}) digests agree at every report"
