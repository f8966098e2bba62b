#!/usr/bin/env bash
# Cross-builds the core, the stand-in TARVIX.dll, the window, the command-line
# logger, the packages (MSI and zip) and their tests as a Windows form with
# mingw-w64, then runs the tests with CTest under Wine, headless: a fresh Wine
# prefix, an X server (Xvfb) of its own for the window and a 64 KiB tmpfs for
# the full-disk cases.
#
# The form is the 32-bit one users run, natively or through emulation, and the
# 64-bit one only where neither can be: scripts/windows-form.sh says how it is
# chosen, and PELLOMIR_WINDOWS_FORM (auto, i686, x86_64) overrides it.
#
# Arguments go to ctest: `scripts/test-windows.sh -R Loader` runs the tests
# whose names match.
#
# Exits non-zero when a tool is missing, or a build or a test fails.
set -euo pipefail
cd "$(dirname "$0")/.."
root=$(pwd)
# shellcheck source=windows-form.sh
source scripts/windows-form.sh

fail() {
    echo "FAILED: $*"
    exit 1
}

# The tests themselves, where the form's programs run (see windows_form_run).
# The scratch folder comes in PELLOMIR_STEP_SCRATCH, the form in
# PELLOMIR_WINDOWS_FORM.
run_step() {
    local scratch=$PELLOMIR_STEP_SCRATCH start status=0
    # Globals: the exit trap reads them after this function has returned.
    xvfb_pid= full_disk=

    cleanup_step() {
        "$PELLOMIR_WINESERVER" -k >/dev/null 2>&1 || true
        if [ -n "$xvfb_pid" ]; then
            kill "$xvfb_pid" 2>/dev/null || true
            wait "$xvfb_pid" 2>/dev/null || true
        fi
        if [ -n "$full_disk" ]; then
            umount "$full_disk" 2>/dev/null || true
        fi
    }
    trap cleanup_step EXIT

    export WINEPREFIX="$scratch/prefix"
    # A fresh prefix links the user's Documents to the home folder, where the
    # installer's tests make the shortcut's working folder: a home of the
    # step's own keeps them off the user's.
    export HOME="$scratch/home"
    mkdir -p "$HOME"
    # Wine's server keeps its socket folder in the temporary folder: in the
    # scratch, it goes with it.
    export TMPDIR="$scratch/tmp"
    mkdir -p "$TMPDIR"
    start=$(date +%s)
    echo "-- making a fresh Wine prefix ($WINEARCH)"
    if ! timeout 300 "$PELLOMIR_WINE" wineboot --init >"$scratch/wineboot.log" 2>&1; then
        cat "$scratch/wineboot.log"
        fail "Wine could not make a $WINEARCH prefix"
    fi
    timeout 120 "$PELLOMIR_WINESERVER" -w
    # One server for the whole step: a server that exits between two programs
    # can drop the next one's connection as it starts.
    "$PELLOMIR_WINESERVER" -p
    echo "   ready in $(($(date +%s) - start)) s"

    # The window's tests need a display; CI has none.
    start_xvfb "$scratch/xvfb.log" || { cat "$scratch/xvfb.log"; fail "Xvfb did not start"; }
    echo "   X server (Xvfb) on $DISPLAY"
    # Wine's own services start with the first program and stay with the
    # server; started here, they do not hold the output of a test, which
    # CTest reads to its end.
    "$PELLOMIR_WINE" cmd /c exit </dev/null >/dev/null 2>&1

    # The refused-write cases need a disk that is really full: a 64 KiB
    # tmpfs, seen by Wine through its Z: drive. Mounting needs root or a
    # namespace of one's own; where neither is had, those cases do not run.
    local exclude=()
    mkdir -p "$scratch/disk"
    if mount -t tmpfs -o size=64k,mode=0777 tmpfs "$scratch/disk" 2>"$scratch/mount.log"; then
        full_disk="$scratch/disk"
        export PELLOMIR_FULL_DISK_FOLDER="Z:${full_disk//\//\\}"
        echo "   full-disk cases on a 64 KiB tmpfs at $full_disk"
    else
        echo "NOT RUN: the full-disk cases: cannot mount a tmpfs here: $(head -1 "$scratch/mount.log")"
        exclude=(-E 'LogFileFullDiskTest|ARunOnAFullDisk')
    fi

    # Each test case is a Wine process of its own; the window tests take the
    # display one at a time (their resource lock), the others run beside them.
    (cd "$root" && ctest --preset "windows-$PELLOMIR_WINDOWS_FORM" -j "$(nproc)" "${exclude[@]}" "$@") || status=$?
    echo "-- Windows form ($PELLOMIR_WINDOWS_FORM, $PELLOMIR_WINDOWS_MODE): tests took $(($(date +%s) - start)) s after the build"
    return "$status"
}

if [ "${1:-}" = --step ]; then
    shift
    # shellcheck source=xvfb.sh
    source scripts/xvfb.sh
    run_step "$@"
    exit
fi

windows_form_choose
windows_form_describe

# The set-up installs all of these; a missing one is a broken machine, not a
# reason to test nothing.
command -v "$compiler" >/dev/null || fail "$compiler is missing (install $compiler_package: scripts/setup.sh test)"
for tool in "$PELLOMIR_WINE" "$PELLOMIR_WINESERVER"; do
    [ -x "$tool" ] || fail "$tool is missing (install Wine: scripts/setup.sh test)"
done
command -v Xvfb >/dev/null || fail "Xvfb is missing (install xvfb: scripts/setup.sh test)"

echo "-- cross-building in $build"
cmake --preset "windows-$form" >/dev/null
cmake --build --preset "windows-$form" -j "$(nproc)"

# The step's scratch (the prefix above all) lives in the build folder, so a
# killed run leaves nothing in the machine's temporary folder; the next run
# starts it afresh.
export PELLOMIR_STEP_SCRATCH="$root/$build/wine-step" PELLOMIR_WINDOWS_FORM=$form
rm -rf "$PELLOMIR_STEP_SCRATCH"
mkdir -p "$PELLOMIR_STEP_SCRATCH"
export WINEDEBUG=-all
# No prompts for the .NET and HTML engines a fresh prefix would offer.
export WINEDLLOVERRIDES="mscoree,mshtml="
# English regional settings give the ANSI code page 1252 the text tests are
# written for; Wine reads the name, the host needs no such locale.
export LC_ALL=en_US.UTF-8
unset DISPLAY WAYLAND_DISPLAY

status=0
windows_form_run "$root/scripts/test-windows.sh" --step "$@" || status=$?
rm -rf "$PELLOMIR_STEP_SCRATCH"
exit "$status"
