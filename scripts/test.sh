#!/usr/bin/env bash
# Builds and runs every test: plain, under AddressSanitizer and
# UndefinedBehaviorSanitizer, and the Windows form under Wine (32-bit where
# this machine runs 32-bit programs, 64-bit where it does not).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

jobs=$(nproc)
export QT_QPA_PLATFORM=offscreen
# Every runner's output is kept here for the closing count.
output=$(mktemp)
trap 'rm -f "$output"' EXIT

echo "== plain build"
cmake -S . -B build -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j "$jobs"
ctest --test-dir build --output-on-failure -j "$jobs" | tee -a "$output"

echo "== sanitized build"
cmake -S . -B build-sanitize -G Ninja -DCMAKE_BUILD_TYPE=Debug -DPELLOMIR_SANITIZE=ON
cmake --build build-sanitize -j "$jobs"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
    ctest --test-dir build-sanitize --output-on-failure -j "$jobs" | tee -a "$output"

if [ -x scripts/test-windows.sh ]; then
    echo "== Windows form under Wine"
    scripts/test-windows.sh | tee -a "$output"
fi

# Only reached when everything passed; ctest's and GoogleTest's own counts added up.
passed=$(sed -n -e 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' \
    -e 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.[[:space:]]*$/\1 0/p' "$output" |
    awk '{ total += $1 - $2 } END { print total + 0 }')
echo "$passed passed, 0 failed"
