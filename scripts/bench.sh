#!/usr/bin/env bash
# Builds the benchmarks in build-bench/ and runs them; each prints a table.
#
#   scripts/bench.sh            the real programs for 60 s each, then the harness
#                               figures (tick cost, the window driven from inside)
#   scripts/bench.sh 600        the same with runs of 10 minutes
#   scripts/bench.sh --soak     one hour of logging through the harness: 36,000 +- 1 rows, memory flat
#   scripts/bench.sh --year     pellomir-view on a day's, a week's, four weeks' and a year's log
#                               with their side files (the year served by a file system of its own;
#                               bench/viewer/year_bench.py, about a quarter of an hour)
#
# PELLOMIR_BENCH_AGAINST=REV (a commit, tag or branch) builds the window of that
# revision too and runs it in turn with this one, three times each, for the
# ratio of their CPU.
#
# Figures depend on the machine and on what else it runs; they pass or fail
# nothing.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

cmake --preset bench
cmake --build --preset bench -j "$(nproc)" --target bench_tick bench_cadence \
    pellomir pellomir-log bench_floor_label bench_paint_trace bench_viewer bench_viewer_navigation bench_viewer_open \
    bench_viewer_year pellomir-view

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
if [ "${1:-}" = "--year" ]; then
    unset QT_QPA_PLATFORM
    exec python3 bench/viewer/year_bench.py build-bench "${@:2}"
fi

seconds=${1:-60}
against=()
if [ -n "${PELLOMIR_BENCH_AGAINST:-}" ]; then
    revision=$(git rev-parse --verify "${PELLOMIR_BENCH_AGAINST}^{commit}")
    other=build-bench/against-$revision
    if [ ! -d "$other/source" ]; then
        mkdir -p "$other/source"
        git archive "$revision" | tar -x -C "$other/source"
    fi
    cmake -S "$other/source" -B "$other/build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DPELLOMIR_BUILD_TESTS=OFF
    cmake --build "$other/build" -j "$(nproc)" --target pellomir
    against=(--repeats 3 --against "$(find "$other/build" -name pellomir -type f -perm -u+x | head -n 1)")
fi
echo "== the window as a user starts it, on Xvfb, beside a bare one-label program"
(unset QT_QPA_PLATFORM && python3 bench/program/program_bench.py build-bench/bin/pellomir \
    build-bench/bench/bench_floor_label build-bench/bench/libbench_paint_trace.so "$seconds" "${against[@]}")
echo "== pellomir-log as a user starts it"
python3 bench/logger/logger_bench.py "$(pwd)/build-bench/bin/pellomir-log" "$seconds"
echo "== pellomir-log's sync to the disk, here on the working folder's disk"
python3 bench/logger/sync_bench.py "$(pwd)/build-bench/bin/pellomir-log" "$((seconds / 3))"
echo "== pellomir-view on a day's log, offscreen and on Xvfb"
build-bench/bench/viewer/bench_viewer
(unset QT_QPA_PLATFORM && build-bench/bench/viewer/bench_viewer --x11)
echo "== harness: pellomir-view zoomed and panned on six million rows"
build-bench/bench/viewer/bench_viewer_navigation
echo "== pellomir-view opening a day's and a week's log beside the floor parser; rows at 10, 100, 1000 a second on Xvfb"
(unset QT_QPA_PLATFORM && python3 bench/viewer/viewer_bench.py build-bench "$seconds")
echo "== harness: tick cost, without the scan"
build-bench/bench/bench_tick --benchmark_min_time=0.5 --benchmark_color=false
echo "== harness: the window driven from inside, offscreen, on the simulated boards"
build-bench/bench/bench_cadence "$seconds"
