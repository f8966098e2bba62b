#!/usr/bin/env bash
# Cross-builds the core, the stand-in TARVIX.dll and their tests as Windows
# programs with mingw-w64 and runs them under Wine, headless, in a fresh Wine
# prefix that is removed afterwards, with an X server (Xvfb) of its own for
# the window and a small tmpfs for the full-disk cases.
#
# Users run the 32-bit form, so that is the one tested wherever this machine
# can run 32-bit x86 programs at all. Where it cannot (the kernel refuses
# them outright), the same sources are tested as a 64-bit Windows program
# under 64-bit Wine instead, and the checks only a 32-bit process can make
# are named as not run.
#
#   PELLOMIR_WINDOWS_FORM=auto     (default) 32-bit where it runs, else 64-bit
#   PELLOMIR_WINDOWS_FORM=x86_64   the 64-bit form, even where 32-bit runs
#   PELLOMIR_WINDOWS_FORM=i686     the 32-bit form; fails where it cannot run
#
# Exits non-zero when a tool is missing, or a build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."

root=$(pwd)
scratch=$(mktemp -d)
cleanup() {
    if [ -n "${wineserver:-}" ]; then
        "$wineserver" -k >/dev/null 2>&1 || true
    fi
    if [ -n "${xvfb_pid:-}" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        wait "$xvfb_pid" 2>/dev/null || true
    fi
    if [ -n "${full_disk:-}" ]; then
        umount "$full_disk" 2>/dev/null || true
    fi
    rm -rf "$scratch"
}
trap cleanup EXIT

fail() {
    echo "FAILED: $*"
    exit 1
}

# Runs a 93-byte static i386 Linux program that only exits with status 0. A
# machine without 32-bit support refuses it with "Exec format error",
# whatever packages are installed.
runs_32_bit_programs() {
    local probe="$scratch/probe-i386"
    printf '%b' \
        '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
        '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
        '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' \
        '\x00\x00\x00\x00' \
        '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
        '\x5d\x00\x00\x00\x5d\x00\x00\x00\x05\x00\x00\x00\x00\x10\x00\x00' \
        '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80' >"$probe"
    chmod +x "$probe"
    "$probe" 2>/dev/null
}

form=${PELLOMIR_WINDOWS_FORM:-auto}
case "$form" in
    auto)
        if runs_32_bit_programs; then
            form=i686
            why="this machine runs 32-bit x86 programs"
        else
            form=x86_64
            why="this machine runs no 32-bit x86 programs (a 32-bit probe was refused)"
        fi
        ;;
    x86_64) why="PELLOMIR_WINDOWS_FORM=x86_64 asks for it" ;;
    i686)
        why="PELLOMIR_WINDOWS_FORM=i686 asks for it"
        runs_32_bit_programs || fail "PELLOMIR_WINDOWS_FORM=i686, but this machine runs no 32-bit x86 programs"
        ;;
    *) fail "PELLOMIR_WINDOWS_FORM must be auto, i686 or x86_64, not '$form'" ;;
esac

case "$form" in
    i686)
        preset=windows-i686
        build=build-win32
        compiler=i686-w64-mingw32-g++-posix
        compiler_package=g++-mingw-w64-i686
        wine=/usr/lib/wine/wine
        wine_package=wine32:i386
        wineserver=/usr/lib/wine/wineserver32
        export WINEARCH=win32
        echo "== Windows form: 32-bit (i686) under 32-bit Wine, because $why"
        ;;
    x86_64)
        preset=windows-x86_64
        build=build-win64
        compiler=x86_64-w64-mingw32-g++-posix
        compiler_package=g++-mingw-w64-x86-64
        wine=/usr/lib/wine/wine64
        wine_package=wine64
        wineserver=/usr/lib/wine/wineserver64
        export WINEARCH=win64
        export WINELOADER=$wine
        echo "== Windows form: 64-bit (x86_64) under 64-bit Wine, because $why"
        echo "   not run in this form: the 32-bit calling convention of the four functions,"
        echo "   and the 64-bit device index passed through a 32-bit DLL"
        ;;
esac

# The set-up installs all of these; a missing one is a broken machine, not a
# reason to test nothing.
command -v "$compiler" >/dev/null || fail "$compiler is missing (install $compiler_package: scripts/setup.sh test)"
[ -x "$wine" ] || fail "$wine is missing (install $wine_package: scripts/setup.sh test)"
[ -x "$wineserver" ] || fail "$wineserver is missing (install $wine_package: scripts/setup.sh test)"

jobs=$(nproc)
# The test programs, relative to the build folder; each is a GoogleTest program.
test_programs=(
    tests/acquisition/acquisition_tests.exe
    tests/board/sim_parts_tests.exe
    tests/board/board_tests.exe
    tests/windows/windows_tests.exe
    tests/win32/win32_window_tests.exe
    tests/win32/win32_program_tests.exe
)
# The cases that need a full disk, for gtest's filter where none can be mounted.
full_disk_cases="LogFileFullDiskTest.*:Program.ARunOnAFullDisk*"

echo "-- cross-building in $build"
cmake --preset "$preset" -DPELLOMIR_BUILD_APP=ON >/dev/null
targets=(TARVIX acquisition pellomir)
for program in "${test_programs[@]}"; do
    targets+=("$(basename "$program" .exe)")
done
cmake --build "$build" -j "$jobs" --target "${targets[@]}"
# The loader looks for TARVIX.dll beside each program.
for program in "${test_programs[@]}"; do
    cp -p "$build/board/sim/TARVIX.dll" "$build/$(dirname "$program")/"
done

export WINEPREFIX="$scratch/prefix"
export WINEDEBUG=-all
# No prompts for the .NET and HTML engines a fresh prefix would offer.
export WINEDLLOVERRIDES="mscoree,mshtml="
unset DISPLAY WAYLAND_DISPLAY
# English regional settings give the ANSI code page 1252 the text tests are
# written for; Wine reads the name, the host needs no such locale.
wine_run=(env LC_ALL=en_US.UTF-8 "$wine")

echo "-- making a fresh Wine prefix ($WINEARCH)"
start=$(date +%s)
if ! timeout 300 "$wine" wineboot --init >"$scratch/wineboot.log" 2>&1; then
    cat "$scratch/wineboot.log"
    fail "Wine could not make a $WINEARCH prefix"
fi
timeout 120 "$wineserver" -w
# One server for the whole step: a server that exits between two programs can
# drop the next one's connection as it starts.
"$wineserver" -p
echo "   ready in $(($(date +%s) - start)) s"

# The window's tests need a display; CI has none, so the step brings its own
# X server, on the first free display number from 90.
command -v Xvfb >/dev/null || fail "Xvfb is missing (install xvfb: scripts/setup.sh test)"
display=90
while [ -e "/tmp/.X11-unix/X$display" ] || [ -e "/tmp/.X$display-lock" ]; do
    display=$((display + 1))
done
Xvfb ":$display" -screen 0 1024x768x24 -nolisten tcp >"$scratch/xvfb.log" 2>&1 &
xvfb_pid=$!
for _ in $(seq 100); do
    [ -e "/tmp/.X11-unix/X$display" ] && break
    kill -0 "$xvfb_pid" 2>/dev/null || break
    sleep 0.1
done
[ -e "/tmp/.X11-unix/X$display" ] || { cat "$scratch/xvfb.log"; fail "Xvfb did not start on :$display"; }
export DISPLAY=":$display"
echo "   X server (Xvfb) on $DISPLAY"

# The refused-write cases need a disk that is really full: a 64 KiB tmpfs,
# seen by Wine through its Z: drive. Mounting needs root; where it is not
# allowed those cases are reported as not run.
filter=()
mkdir -p "$scratch/disk"
if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$scratch/disk" 2>"$scratch/mount.log"; then
    full_disk="$scratch/disk"
    export PELLOMIR_FULL_DISK_FOLDER="Z:${full_disk//\//\\}"
    echo "   full-disk cases on a 64 KiB tmpfs at $full_disk"
else
    echo "NOT RUN: the full-disk cases ($full_disk_cases): cannot mount a tmpfs here: $(head -1 "$scratch/mount.log")"
    filter=("--gtest_filter=-$full_disk_cases")
fi

failed=0
for program in "${test_programs[@]}"; do
    echo "-- $program under Wine"
    mkdir -p "$scratch/run"
    # gtest prints failures in full and the summary; passing cases stay quiet.
    if ! (cd "$scratch/run" && timeout 300 "${wine_run[@]}" "$root/$build/$program" --gtest_brief=1 "${filter[@]}"); then
        echo "FAILED: $program"
        failed=1
    fi
done
echo "-- Windows form ($form): whole step took $(($(date +%s) - start)) s after the build"
exit "$failed"
