#!/usr/bin/env bash
# compare.sh's verdicts, with a stand-in host and a stand-in wine: each case
# gives the two sides' exit statuses and messages and the verdict expected.
set -euo pipefail
compare=$(dirname "$0")/compare.sh
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

prefix=$scratch/prefix
mkdir -p "$prefix"
touch "$prefix/.avistack-ready"
# The stand-in host: --module names the side; then the status of each side and the message it prints.
cat >"$scratch/sim" <<'SIM'
#!/usr/bin/env bash
side=$(basename "$2" .mod)
if [[ $side == native ]]; then status=$3; else status=$4; fi
echo "a trace line"
echo "$5" >&2
exit "$status"
SIM
cat >"$scratch/wine" <<'WINE'
#!/usr/bin/env bash
exec "$@"
WINE
chmod +x "$scratch/sim" "$scratch/wine"
touch "$scratch/native.mod" "$scratch/windows.mod"

failures=0
# name | expected failure text | native status | windows status | message | verdict | text in the report
while IFS='|' read -r name expect native windows message verdict report; do
    [[ -n $name ]] || continue
    expectation=()
    [[ -z $expect ]] || expectation=(--expect-failure "$expect")
    set +e
    output=$(WINE=$scratch/wine bash "$compare" compare "${expectation[@]}" "$prefix" "$scratch/work" \
        "$scratch/sim" "$scratch/native.mod" "$scratch/sim" "$scratch/windows.mod" \
        "$native" "$windows" "$message" 2>&1)
    status=$?
    set -e
    if [[ $status -ne $verdict ]] || ! grep -qF -- "$report" <<<"$output"; then
        echo "FAIL $name: compare.sh exited $status (wanted $verdict), wanted \"$report\" in:"
        sed 's/^/    /' <<<"$output"
        failures=$((failures + 1))
    fi
done <<'CASES'
both run to their end||0|0||0|same output
both fail alike||1|1|an error|1|the native side failed (exit status 1)
one side fails||0|1|an error|1|the windows side failed
expected failure met|outside the face|1|1|step 2: outside the face of 887 x 220|0|the expected failure
expected failure not met|outside the face|0|0||1|expected to fail with "outside the face"
expected failure, other message|outside the face|1|1|cannot open scenario|1|does not hold "outside the face"
sanitizer report||99|0|ERROR: AddressSanitizer|1|the native side ended with a sanitizer report
sanitizer report where a failure is expected|an error|99|99|an error|1|sanitizer report
CASES

[[ $failures -eq 0 ]] || exit 1
echo "compare.sh: all cases pass"
