#!/usr/bin/env bash
# The performance figures (what `make benchmarks` runs): the benchmark suite in
# the release preset with its summary table, the ratios measured again as
# interleaved pairs (min and median, the targets checked on the median), then
# the instructions per panel update under callgrind.
#
#   BENCHMARKS_ARGS="--benchmark_filter=host" tools/benchmarks.sh   other benchmark options
#   BENCHMARKS_ARGS="--paired_repetitions=21" tools/benchmarks.sh   more pairs
#   CALLGRIND_UPDATES=5000 tools/benchmarks.sh                      a longer callgrind run
set -euo pipefail

root=$(cd "$(dirname "$0")/.." && pwd)
cd "$root"
cmake --preset release >/dev/null
cmake --build --preset release --target avistack_benchmarks avistack_callgrind_driver

# One core for the whole run (BENCHMARKS_CPU, default the last), so that the
# scheduler does not move it between caches.
cpu=${BENCHMARKS_CPU:-$(($(nproc) - 1))}
pin=()
command -v taskset >/dev/null && pin=(taskset -c "$cpu")
echo "machine: $(lscpu | sed -n 's/^Model name: *//p' | head -n 1), $(nproc) cores, run on core $cpu; $(date -u '+%Y-%m-%d %H:%M UTC')"
# shellcheck disable=SC2086 # BENCHMARKS_ARGS is a list of options
"${pin[@]}" build/release/benchmarks/avistack_benchmarks ${BENCHMARKS_ARGS:---benchmark_repetitions=5 --benchmark_report_aggregates_only=true}
echo
benchmarks/callgrind.sh build/release/benchmarks/avistack_callgrind_driver "${CALLGRIND_UPDATES:-2000}"
