#!/usr/bin/env bash
# The real program's standard output on a full device: each command that
# prints must exit non-zero with a message, not report success.
#   full_output.sh SIM MODULE SCENARIO
set -euo pipefail
sim=$1 module=$2 scenario=$3
[[ -w /dev/full ]] || {
    echo "skipped: no /dev/full"
    exit 77
}
failures=0
# arguments | message on standard error
while IFS='|' read -r args message; do
    read -ra argv <<<"$args"
    set +e
    err=$("$sim" --module "$module" "${argv[@]}" 2>&1 >/dev/full)
    status=$?
    set -e
    if [[ $status -eq 0 ]] || ! grep -qF -- "$message" <<<"$err"; then
        echo "FAIL $args > /dev/full: exit status $status, wanted non-zero and \"$message\" in: $err"
        failures=$((failures + 1))
    fi
done <<CASES
trace $scenario|cannot write the trace
gauges|cannot write standard output
soak --updates 300 --every 100|cannot write the digest lines
CASES
[[ $failures -eq 0 ]] || exit 1
echo "full_output: all commands fail on a full standard output"
