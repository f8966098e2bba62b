#!/usr/bin/env bash
# Builds and runs every test: plain, under AddressSanitizer and
# UndefinedBehaviorSanitizer, the comedi library and a power cut in emulated
# machines, the Debian packages, and the 32-bit Windows form under Wine
# (natively or through emulation; the 64-bit form only where neither can run:
# scripts/test-windows.sh says which and why).
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/setup.sh test

jobs=$(nproc)
# Every runner's output is kept here for the closing count.
output=$(mktemp)
trap 'rm -f "$output"' EXIT

# The builds are the presets of CMakePresets.json; the sanitizer options and
# the offscreen platform come with their test presets.
for preset in plain sanitize; do
    echo "== $preset build"
    cmake --preset "$preset"
    cmake --build --preset "$preset" -j "$jobs"
    ctest --preset "$preset" -j "$jobs" | tee -a "$output"
done

# The plain build's logger on the comedi library, in an emulated machine that
# boots Debian's kernel with its simulated boards: well under a minute idle.
echo "== comedi library on the kernel's simulated boards"
timeout 600 tests/board/comedi/vm-test.sh build | tee -a "$output"

# The plain build's logger on the stand-in in an emulated machine that loses
# its power mid-run: what a synced log keeps. About 20 s idle.
echo "== power cut under pellomir-log"
timeout 300 tests/logger/power-cut/vm-test.sh build | tee -a "$output"

echo "== Debian package"
JOBS="$jobs" scripts/test-package.sh | tee -a "$output"

echo "== Windows form under Wine"
scripts/test-windows.sh | tee -a "$output"

# Only reached when everything passed; ctest's, GoogleTest's and the machine
# tests' own counts added up.
passed=$(sed -n -e 's/^.*tests passed, \([0-9]*\) tests failed out of \([0-9]*\)$/\2 \1/p' \
    -e 's/^\[  PASSED  \] \([0-9]*\) tests\{0,1\}\.[[:space:]]*$/\1 0/p' \
    -e 's/^\(comedi-vm\|power-cut\): \([0-9]*\) passed, 0 failed$/\2 0/p' "$output" |
    awk '{ total += $1 - $2 } END { print total + 0 }')
echo "$passed passed, 0 failed"
