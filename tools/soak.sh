#!/usr/bin/env bash
# The soak: one seeded random run of every gauge, natively and under Wine
# against the DLL, side by side. The digest lines of the two must be equal,
# and neither may stop on a host error, a broken element rule or a sanitizer
# report (the native preset builds with ASan and UBSan).
#
#   tools/soak.sh                       builds the native and mingw presets, then
#                                       ten million updates (what `make soak` runs;
#                                       about an hour with the sanitizers, a quarter
#                                       with SOAK_PRESET=release, as long as Wine takes)
#   tools/soak.sh --updates 20000 --native-build build/native --windows-build build/mingw
#                                       uses those builds as they are (the CTest pass)
#
# Options (or the environment variables in brackets):
#   --seed S [SOAK_SEED, 1]  --updates N [SOAK_UPDATES, 10000000]  --every K [SOAK_EVERY, 100000]
#   --native-build DIR  --windows-build DIR  (given: nothing is built)
#   SOAK_PRESET: the native preset to build and run (default native, with ASan and UBSan)
#   --native-only       no Wine run
# A failing run leaves its output in <native build>/soak/. Exit status 77
# when there is no Windows build or no Wine to compare with.
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
seed=${SOAK_SEED:-1}
updates=${SOAK_UPDATES:-10000000}
every=${SOAK_EVERY:-100000}
native_build=""
windows_build=""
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
    if [[ $native_only -eq 0 && -z "$windows_build" ]]; then
        windows_build=$root/build/mingw
        (cd "$root" && cmake --preset mingw >/dev/null && cmake --build --preset mingw)
    fi
fi

native_sim=$native_build/sim/avistack-sim
windows_sim=${windows_build:+$windows_build/sim/avistack-sim.exe}
windows_dll=${windows_build:+$windows_build/module/avistack.dll}
if [[ ! -x "$native_sim" ]]; then
    echo "soak: no native host at $native_sim" >&2
    exit 1
fi
if [[ $native_only -eq 0 ]]; then
    if [[ -z "$windows_build" || ! -f "$windows_sim" || ! -f "$windows_dll" ]]; then
        echo "soak: no Windows build to compare with (${windows_build:-none given}); skipped" >&2
        exit 77
    fi
    if ! command -v wine >/dev/null; then
        echo "soak: wine is not installed; skipped" >&2
        exit 77
    fi
fi

out=$native_build/soak
mkdir -p "$out"
args=(soak --seed "$seed" --updates "$updates" --every "$every")
echo "soak: seed $seed, $updates updates" >&2

"$native_sim" "${args[@]}" >"$out/native.out" 2>"$out/native.err" &
native_pid=$!
if [[ $native_only -eq 0 ]]; then
    # The prefix the Wine comparison tests use, made the same way.
    export WINEPREFIX=${WINEPREFIX:-$native_build/wineprefix}
    bash "$root/tests/wine/compare.sh" init "$WINEPREFIX" >/dev/null
    export WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d" WINEDEBUG=-all
    unset DISPLAY WAYLAND_DISPLAY
    wine "$windows_sim" --module "$windows_dll" "${args[@]}" >"$out/wine.out" 2>"$out/wine.err" &
    wine_pid=$!
fi

status=0
if ! wait "$native_pid"; then
    echo "soak: the native run failed:" >&2
    tail -n 5 "$out/native.err" >&2
    status=1
fi
if [[ $native_only -eq 0 ]]; then
    if ! wait "$wine_pid"; then
        echo "soak: the Wine run failed:" >&2
        tail -n 5 "$out/wine.err" >&2
        status=1
    fi
fi
[[ $status -eq 0 ]] || exit $status

echo "native: $(tail -n 1 "$out/native.out")"
if [[ $native_only -eq 0 ]]; then
    echo "wine:   $(tail -n 1 "$out/wine.out")"
    if ! cmp -s "$out/native.out" "$out/wine.out"; then
        echo "soak: the digests differ; first difference:" >&2
        diff "$out/native.out" "$out/wine.out" | head -n 4 >&2
        exit 1
    fi
    echo "soak: native and Wine digests agree at every report"
fi
