#!/usr/bin/env bash
# Runs the plain and sanitized suites on a busy machine: busy loops of one and
# a half times the cores beside them, each suite repeated until it fails or
# has passed every time. A test that only passes on an idle machine fails here.
#
#   scripts/test-loaded.sh [-n REPEATS] [-l LOOPS] [PRESET...] [-- CTEST ARGS]
#
# REPEATS defaults to 3 (`ctest --repeat until-fail:3`), LOOPS to 1.5 times
# `nproc`, the presets to plain and sanitize; what follows `--` goes to ctest,
# e.g. `-- -R LoggerProgram`. Each preset is built first, without the loops.
# Exits non-zero when a build or a test fails; the loops end with the script.
set -euo pipefail
cd "$(dirname "$0")/.."

repeats=3
loops=$(($(nproc) * 3 / 2))
presets=()
ctest_args=()
while [ $# -gt 0 ]; do
    case $1 in
    -n) repeats=$2; shift 2 ;;
    -l) loops=$2; shift 2 ;;
    --) shift; ctest_args=("$@"); break ;;
    -*) echo "usage: $0 [-n REPEATS] [-l LOOPS] [PRESET...] [-- CTEST ARGS]" >&2; exit 2 ;;
    *) presets+=("$1"); shift ;;
    esac
done
[ ${#presets[@]} -gt 0 ] || presets=(plain sanitize)
jobs=$(nproc)

for preset in "${presets[@]}"; do
    echo "== $preset build"
    cmake --preset "$preset" >/dev/null
    cmake --build --preset "$preset" -j "$jobs"
done

# Each loop looks now and then whether this script still runs, so none
# outlives it even when the script itself is killed.
busy=()
stop_loops() {
    [ ${#busy[@]} -eq 0 ] || kill "${busy[@]}" 2>/dev/null || true
    [ ${#busy[@]} -eq 0 ] || wait "${busy[@]}" 2>/dev/null || true
    busy=()
}
trap stop_loops EXIT
trap 'exit 130' INT
trap 'exit 143' TERM HUP
for _ in $(seq "$loops"); do
    sh -c 'i=0; while :; do i=$((i + 1)); if [ $i -ge 200000 ]; then kill -0 "$1" 2>/dev/null || exit 0; i=0; fi; done' \
        busy-loop $$ &
    busy+=($!)
done

status=0
for preset in "${presets[@]}"; do
    echo "== $preset suite, $repeats times, beside $loops busy loops on $jobs cores"
    ctest --preset "$preset" -j "$jobs" --repeat "until-fail:$repeats" "${ctest_args[@]}" || status=$?
    if [ "$status" -ne 0 ]; then
        echo "FAILED: the $preset suite under load"
        exit "$status"
    fi
done
echo "under load: ${presets[*]} passed $repeats times each"
