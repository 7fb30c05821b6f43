#!/usr/bin/env bash
# The batch programs that make benchmarks pairs: the native one and the
# Windows one under Wine drive the same gauges, and each answers every
# "batch" with a positive time of one panel update and ends at "quit".
#
#   dll_batches.sh NATIVE_PROGRAM WINDOWS_PROGRAM DLL
set -euo pipefail
[[ $# -eq 3 ]] || {
    echo "usage: dll_batches.sh NATIVE_PROGRAM WINDOWS_PROGRAM DLL" >&2
    exit 2
}
export WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml=;winemenubuilder.exe=d"
unset DISPLAY WAYLAND_DISPLAY

check() {
    local name=$1 output=$2 ready gauges updates
    read -r ready gauges updates <<<"$(head -n 1 <<<"$output")"
    [[ $ready == ready && $gauges =~ ^[0-9]+$ && $updates =~ ^[0-9]+$ && $updates -gt 0 ]] || {
        echo "$name: no ready line: $output" >&2
        exit 1
    }
    local times
    times=$(tail -n +2 <<<"$output")
    [[ $(wc -l <<<"$times") -eq 2 ]] || {
        echo "$name: not one answer a batch: $output" >&2
        exit 1
    }
    while read -r ns; do
        awk -v t="$ns" 'BEGIN { exit !(t + 0 > 0) }' || {
            echo "$name: not a time: $ns" >&2
            exit 1
        }
    done <<<"$times"
    echo "$gauges"
}

native=$(printf 'batch\nbatch\nquit\n' | "$1")
# The Windows program ends its lines with CR LF.
windows=$(printf 'batch\nbatch\nquit\n' | wine "$2" --module "$3" | tr -d '\r')
native_gauges=$(check native "$native")
windows_gauges=$(check windows "$windows")
[[ $native_gauges == "$windows_gauges" && $native_gauges -gt 0 ]] || {
    echo "the native program drives $native_gauges gauges, the Windows one $windows_gauges" >&2
    exit 1
}
# A request it does not know is refused.
if printf 'run\n' | "$1" >/dev/null 2>&1; then
    echo "an unknown request was accepted" >&2
    exit 1
fi
echo "both drive $native_gauges gauges"
