#!/usr/bin/env bash
# The wall time of the demo (`avistack-sim demo`, what `make demo` runs) of two
# release builds as interleaved pairs: the two run one after the other, the
# order alternating from pair to pair, so that a change in the machine's load
# moves both. Prints each run and, per pair, the second build's time over the
# first's, then their range and median.
#
#   tools/demo_pairs.sh BEFORE_BUILD AFTER_BUILD [PAIRS]     default 7 pairs
#   DEMO_PIN="taskset -c 12" tools/demo_pairs.sh ...         each run on one core
#
# A build folder is a release build (build/release of a checkout): its
# sim/avistack-sim and module/libavistack.so are run from inside it.
set -euo pipefail

[[ $# -ge 2 ]] || {
    sed -n '2,12s/^# \{0,1\}//p' "$0" >&2
    exit 2
}
before=$(cd "$1" && pwd)
after=$(cd "$2" && pwd)
pairs=${3:-7}
out=$(mktemp -d)
trap 'rm -rf "$out"' EXIT
# shellcheck disable=SC2206 # DEMO_PIN is a command and its options
pin=(${DEMO_PIN:-})

run() {
    local build=$1 dir=$out/$2 start end
    rm -rf "$dir"
    start=$(date +%s.%N)
    (cd "$build" && "${pin[@]}" ./sim/avistack-sim --module module/libavistack.so demo "$dir" >/dev/null)
    end=$(date +%s.%N)
    echo "$end - $start" | bc
}

ratios=()
for ((i = 1; i <= pairs; i++)); do
    if ((i % 2 == 1)); then
        b=$(run "$before" before)
        a=$(run "$after" after)
    else
        a=$(run "$after" after)
        b=$(run "$before" before)
    fi
    r=$(echo "scale=3; $a / $b" | bc)
    ratios+=("$r")
    echo "pair $i: before $b s, after $a s, after/before $r (load $(cut -d' ' -f1 /proc/loadavg))"
done
printf '%s\n' "${ratios[@]}" | sort -g | awk '{ r[NR] = $1 } END {
    m = NR % 2 ? r[(NR + 1) / 2] : (r[NR / 2] + r[NR / 2 + 1]) / 2
    printf "after/before: %s to %s, median %.3f of %d pairs\n", r[1], r[NR], m, NR }'
if diff -rq "$out/before" "$out/after" >/dev/null; then
    echo "the two demos wrote the same files, byte for byte"
else
    echo "the two demos wrote different files"
fi
