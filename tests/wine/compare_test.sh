#!/usr/bin/env bash
# compare.sh's verdicts, with a stand-in host and a stand-in wine: each case
# gives the two sides' exit statuses and messages and the verdict expected.
#
#   compare_test.sh [SAME_PIXELS PICTURES]   with the same_pixels tool and a
#                                             folder of PNG files, the cases
#                                             of written pictures too
set -euo pipefail
same_pixels=${1:-} pictures=${2:-}
[[ -z $pictures ]] || pictures=$(cd "$pictures" && pwd)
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
# check NAME VERDICT REPORT [VAR=VALUE...] -- COMPARE-ARGUMENTS...: runs compare.sh with
# the stand-in wine and the variables given, and counts a failure unless it
# exits with VERDICT and its output holds REPORT.
check() {
    local name=$1 verdict=$2 report=$3 vars=() output status
    shift 3
    while [[ $1 != -- ]]; do
        vars+=("$1")
        shift
    done
    shift
    set +e
    output=$(env WINE="$scratch/wine" "${vars[@]}" bash "$compare" compare "$@" 2>&1)
    status=$?
    set -e
    if [[ $status -ne $verdict ]] || ! grep -qF -- "$report" <<<"$output"; then
        echo "FAIL $name: compare.sh exited $status (wanted $verdict), wanted \"$report\" in:"
        sed 's/^/    /' <<<"$output"
        failures=$((failures + 1))
    fi
}

# name | expected failure text | native status | windows status | message | verdict | text in the report
while IFS='|' read -r name expect native windows message verdict report; do
    [[ -n $name ]] || continue
    expectation=()
    [[ -z $expect ]] || expectation=(--expect-failure "$expect")
    check "$name" "$verdict" "$report" -- "${expectation[@]}" "$prefix" "$scratch/work" \
        "$scratch/sim" "$scratch/native.mod" "$scratch/sim" "$scratch/windows.mod" \
        "$native" "$windows" "$message"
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

# Written pictures: each side writes out.png, a copy of a picture of the
# folder, or with "+" the same picture with bytes after its end (other bytes,
# the same pixels).
if [[ -n $same_pixels && -n $pictures ]]; then
    cat >"$scratch/draw" <<'DRAW'
#!/usr/bin/env bash
set -e
side=$(basename "$2" .mod)
if [[ $side == native ]]; then picture=$3; else picture=$4; fi
cp "${picture%+}" out.png
[[ $picture != *+ ]] || printf 'trailing' >>out.png
echo "drew a picture"
DRAW
    chmod +x "$scratch/draw"
    one=$(find "$pictures" -name '*.png' | sort | head -n 1)
    other=$(find "$pictures" -name '*.png' | sort | sed -n 2p)
    # name | native picture | windows picture | verdict | text in the report
    while IFS='|' read -r name native windows verdict report; do
        [[ -n $name ]] || continue
        check "$name" "$verdict" "$report" AVISTACK_SAME_PIXELS="$same_pixels" -- "$prefix" \
            "$scratch/work" "$scratch/draw" "$scratch/native.mod" "$scratch/draw" "$scratch/windows.mod" \
            "$native" "$windows"
    done <<CASES
the same picture, byte for byte|$one|$one|0|same output
the same pixels in other bytes|$one|$one+|0|same output
other pixels|$one|$other|1|written files differ
CASES
fi

[[ $failures -eq 0 ]] || exit 1
echo "compare.sh: all cases pass"
