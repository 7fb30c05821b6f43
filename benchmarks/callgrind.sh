#!/usr/bin/env bash
# Instructions per panel update under callgrind: the driver runs N whole-panel
# updates through the minimal host, then N rounds of the formatting baseline,
# and callgrind counts only inside the function that runs them.
#
#   benchmarks/callgrind.sh DRIVER [N]     DRIVER is avistack_callgrind_driver (default N 2000)
set -euo pipefail

driver=${1:?usage: benchmarks/callgrind.sh DRIVER [UPDATES]}
updates=${2:-2000}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT

count() { # count FUNCTION ARGS...: instructions callgrind collects inside FUNCTION
    local function=$1
    shift
    valgrind --tool=callgrind --callgrind-out-file="$out/$function" --toggle-collect="$function" \
        "$driver" "$@" >"$out/$function.log" 2>&1 || {
        cat "$out/$function.log" >&2
        exit 1
    }
    sed -n 's/^summary: //p' "$out/$function"
}

panel=$(count avistack_panel_updates "$updates")
format=$(count avistack_format_rounds --format "$updates")
gauges=$("$driver" 1 | sed -n 's/.* of \([0-9]*\) gauges/\1/p')
awk -v p="$panel" -v f="$format" -v n="$updates" -v g="$gauges" 'BEGIN {
    printf "callgrind, %d updates of the whole panel (%d gauges):\n", n, g
    printf "  instructions per panel update (module and minimal host): %.0f\n", p / n
    printf "  instructions per round of the formatting baseline:       %.0f\n", f / n
    if (f > 0) printf "  ratio: %.2f\n", p / f
}'
