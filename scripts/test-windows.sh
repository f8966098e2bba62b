#!/usr/bin/env bash
# Cross-builds the core, the stand-in TARVIX.dll and their tests as 32-bit
# Windows programs with mingw-w64 and runs them under Wine, headless, in a
# fresh 32-bit Wine prefix that is removed afterwards. Exits non-zero when a
# build or a test fails; skips (exit 0) only when the cross compiler or Wine
# is missing.
set -euo pipefail
cd "$(dirname "$0")/.."

if ! command -v i686-w64-mingw32-g++-posix >/dev/null && ! command -v i686-w64-mingw32-g++ >/dev/null; then
    echo "SKIPPED: the Windows form needs the mingw-w64 i686 cross compiler (g++-mingw-w64-i686)"
    exit 0
fi
if ! command -v wine >/dev/null; then
    echo "SKIPPED: the Windows form needs Wine (wine, wine32:i386)"
    exit 0
fi

root=$(pwd)
build=build-win32
jobs=$(nproc)
# The test programs, relative to the build folder; each is a GoogleTest program.
test_programs=(
    tests/acquisition/acquisition_tests.exe
    tests/board/board_tests.exe
    tests/windows/windows_tests.exe
)

echo "-- cross-building in $build"
cmake -S . -B "$build" -G Ninja \
    -DCMAKE_TOOLCHAIN_FILE=cmake/i686-w64-mingw32.cmake \
    -DCMAKE_BUILD_TYPE=RelWithDebInfo \
    -DPELLOMIR_BUILD_APP=OFF -DPELLOMIR_BUILD_BENCH=OFF -DPELLOMIR_BUILD_TESTS=ON \
    -DCMAKE_GTEST_DISCOVER_TESTS_DISCOVERY_MODE=PRE_TEST >/dev/null
targets=(TARVIX acquisition)
for program in "${test_programs[@]}"; do
    targets+=("$(basename "$program" .exe)")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
# The loader looks for TARVIX.dll beside each program.
for program in "${test_programs[@]}"; do
    cp -p "$build/board/sim/TARVIX.dll" "$build/$(dirname "$program")/"
done

scratch=$(mktemp -d)
export WINEPREFIX="$scratch/prefix"
export WINEARCH=win32
export WINEDEBUG=-all
# No prompts for the .NET and HTML engines a fresh prefix would offer.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# English regional settings give the ANSI code page 1252 the text tests are
# written for; Wine reads the name, the host needs no such locale.
wine_run=(env LC_ALL=en_US.UTF-8 wine)
cleanup() {
    wineserver -k >/dev/null 2>&1 || true
    rm -rf "$scratch"
}
trap cleanup EXIT

echo "-- making a fresh 32-bit Wine prefix"
start=$(date +%s)
if ! timeout 300 wineboot --init >"$scratch/wineboot.log" 2>&1; then
    cat "$scratch/wineboot.log"
    echo "FAILED: Wine could not make a 32-bit prefix (is wine32:i386 installed?)"
    exit 1
fi
timeout 120 wineserver -w
# One server for the whole step: a server that exits between two programs can
# drop the next one's connection as it starts.
wineserver -p
echo "   ready in $(($(date +%s) - start)) s"

failed=0
for program in "${test_programs[@]}"; do
    echo "-- $program under Wine"
    mkdir -p "$scratch/run"
    # gtest prints failures in full and the summary; passing cases stay quiet.
    if ! (cd "$scratch/run" && timeout 300 "${wine_run[@]}" "$root/$build/$program" --gtest_brief=1); then
        echo "FAILED: $program"
        failed=1
    fi
done
echo "-- Windows form: whole step took $(($(date +%s) - start)) s after the build"
exit "$failed"
