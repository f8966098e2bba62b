#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ and runs them; each prints a table.
#
#   scripts/bench.sh            tick cost, then a 60 s cadence run with the rest
#   scripts/bench.sh 600        the same with a cadence run of 10 minutes
#   scripts/bench.sh --soak     one hour of logging: 36,000 +- 1 rows, memory flat
#
# Figures depend on the machine and on what else it runs; they pass or fail
# nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

cmake --preset bench
cmake --build --preset bench -j "$(nproc)" --target bench_tick bench_cadence

export QT_QPA_PLATFORM=offscreen
# The offscreen platform's chatter says nothing about the figures.
export QT_LOGGING_RULES="qt.qpa.*=false;*.warning=false"

echo "== machine"
echo "nproc: $(nproc)"
lscpu | grep -E '^(Model name|CPU\(s\)|Thread|Core|Socket|CPU max MHz|L2|L3)' || true
free -h | head -2

if [ "${1:-}" = "--soak" ]; then
    exec build-bench/bench/bench_cadence --soak
fi

echo "== tick cost, without the scan"
build-bench/bench/bench_tick --benchmark_min_time=0.5 --benchmark_color=false
echo "== the window on the simulated boards"
build-bench/bench/bench_cadence "${1:-60}"
