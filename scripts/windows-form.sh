#!/usr/bin/env bash
# Which Windows form this machine runs, and how. Sourced by the Windows test
# step and the Windows benchmark; run as
#
#   scripts/windows-form.sh COMMAND [ARG...]
#
# it runs COMMAND where the chosen form's programs run, with the form's Wine
# settings in the environment (PELLOMIR_WINE, PELLOMIR_WINESERVER, WINEARCH).
#
# Users run the 32-bit (i686) form, so that is the form chosen:
#   - natively, where this machine runs 32-bit x86 programs;
#   - otherwise through the qemu-i386 emulator, registered for i386 programs
#     in a binfmt_misc instance of a private user namespace: only the
#     namespace's own processes see the entry, and it ends with them;
#   - only where neither can be (user namespaces refused, a kernel older than
#     6.7, no qemu that runs Wine), the 64-bit form, saying why.
# Where user namespaces are allowed COMMAND runs in one with its own mounts,
# process tree, network and X sockets, so a killed run leaves nothing
# registered, mounted or running, and no display number is taken.
#
#   PELLOMIR_WINDOWS_FORM=auto     (default) as above
#   PELLOMIR_WINDOWS_FORM=i686     the 32-bit form; fails where it cannot run
#   PELLOMIR_WINDOWS_FORM=x86_64   the 64-bit form

windows_form_script=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/windows-form.sh

# A user namespace with mounts, processes and network of its own; when the
# process that made it ends, however it ends, every process in it is killed.
windows_form_namespace=(unshare --user --map-root-user --mount --propagation private
    --pid --fork --kill-child --mount-proc --net)

windows_form_fail() {
    echo "FAILED: $*"
    exit 1
}

# Writes $1, a static i386 Linux program: the ELF header, one program header
# that loads the whole file at 0x08048000 (read and execute), then the code
# ($3, printf escapes) at its entry point right after them; $2 is the file's
# length as one escaped byte.
windows_form_elf_i386() {
    local file=$1 length=$2 code=$3
    printf '%b' \
        '\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00' \
        '\x02\x00\x03\x00\x01\x00\x00\x00\x54\x80\x04\x08\x34\x00\x00\x00' \
        '\x00\x00\x00\x00\x00\x00\x00\x00\x34\x00\x20\x00\x01\x00\x00\x00' \
        '\x00\x00\x00\x00' \
        '\x01\x00\x00\x00\x00\x00\x00\x00\x00\x80\x04\x08\x00\x80\x04\x08' \
        "$length\\x00\\x00\\x00$length\\x00\\x00\\x00" '\x05\x00\x00\x00\x00\x10\x00\x00' \
        "$code" >"$file"
    chmod +x "$file"
}

windows_form_probes() {
    local folder=$1
    # 93 bytes that only exit with status 0. A machine without 32-bit support
    # refuses them with "Exec format error", whatever packages are installed.
    windows_form_elf_i386 "$folder/probe-i386" '\x5d' '\xb8\x01\x00\x00\x00\x31\xdb\xcd\x80'
    # 133 bytes that map a page over their own code with MAP_FIXED_NOREPLACE
    # and exit 0 only when that is refused (EEXIST), as the kernel refuses it.
    # An emulator that takes the flag for a hint maps the page elsewhere and
    # exits 1: 32-bit Wine never starts under one.
    windows_form_elf_i386 "$folder/probe-noreplace" '\x85' \
        '\xb8\xc0\x00\x00\x00\xbb\x00\x80\x04\x08\xb9\x00\x10\x00\x00\xba\x01\x00\x00\x00\xbe\x22\x00\x10\x00\xbf\xff\xff\xff\xff\x31\xed\xcd\x80\x31\xdb\x83\xf8\xef\x74\x01\x43\xb8\x01\x00\x00\x00\xcd\x80'
}

# Registers $PELLOMIR_EMULATOR for i386 ELF programs in a binfmt_misc
# instance mounted at $1. Called only inside a user namespace of our own,
# where that instance is the namespace's alone; never on the machine's own.
windows_form_register() {
    local folder=$1
    mkdir -p "$folder"
    mount -t binfmt_misc binfmt_misc "$folder" || return 1
    # The fix-binary flag opens the emulator now, so the entry holds whatever
    # the programs' mounts show later.
    printf '%s' ':pellomir-i386:M::\x7fELF\x01\x01\x01\x00\x00\x00\x00\x00\x00\x00\x00\x00\x02\x00\x03\x00:\xff\xff\xff\xff\xff\xfe\xfe\x00\xff\xff\xff\xff\xff\xff\xff\xff\xfe\xff\xff\xff:'"$PELLOMIR_EMULATOR"':F' \
        >"$folder/register"
}

# Prints why the emulated form cannot run here, or nothing when it can: the
# emulator honours MAP_FIXED_NOREPLACE, and a namespace's own binfmt_misc
# sends the i386 probe through it.
windows_form_emulation_refusal() {
    local folder=$1
    if [ -z "$PELLOMIR_EMULATOR" ]; then
        echo "no qemu-i386 (install qemu-user from the backports suite: scripts/setup.sh test)"
    elif ! "$PELLOMIR_EMULATOR" "$folder/probe-noreplace" 2>/dev/null; then
        echo "$("$PELLOMIR_EMULATOR" --version | head -1) takes MAP_FIXED_NOREPLACE for a hint, which hangs Wine; qemu 10 does not"
    elif ! "${windows_form_namespace[@]}" true 2>/dev/null; then
        echo "user namespaces are refused here"
    elif ! "${windows_form_namespace[@]}" bash -c \
        "$(declare -f windows_form_register); windows_form_register /proc/sys/fs/binfmt_misc && \"\$1/probe-i386\"" \
        probe "$folder" 2>/dev/null; then
        echo "a user namespace cannot mount a binfmt_misc of its own here (kernel $(uname -r); 6.7 or later can)"
    fi
}

# Chooses the form from PELLOMIR_WINDOWS_FORM and the probes, and sets
# form (i686, x86_64), mode (native, emulated), why, build (its folder),
# compiler and compiler_package, and exports PELLOMIR_WINE,
# PELLOMIR_WINESERVER, PELLOMIR_EMULATOR, PELLOMIR_WINDOWS_MODE and WINEARCH
# (WINELOADER for the 64-bit form).
windows_form_choose() {
    local probes refusal=
    probes=$(mktemp -d)
    windows_form_probes "$probes"
    PELLOMIR_EMULATOR=$(command -v qemu-i386 || true)
    export PELLOMIR_EMULATOR
    form=${PELLOMIR_WINDOWS_FORM:-auto}
    case "$form" in
        auto | i686)
            if "$probes/probe-i386" 2>/dev/null; then
                form=i686 mode=native
                why="this machine runs 32-bit x86 programs"
            elif refusal=$(windows_form_emulation_refusal "$probes") && [ -z "$refusal" ]; then
                form=i686 mode=emulated
                why="this machine runs no 32-bit x86 programs; qemu-i386 runs them in a namespace of their own"
            elif [ "$form" = i686 ]; then
                rm -rf "$probes"
                windows_form_fail "PELLOMIR_WINDOWS_FORM=i686, but this machine runs no 32-bit x86 programs and cannot emulate them: $refusal"
            else
                form=x86_64 mode=native
                why="this machine runs no 32-bit x86 programs and cannot emulate them: $refusal"
            fi
            ;;
        x86_64)
            mode=native
            why="PELLOMIR_WINDOWS_FORM=x86_64 asks for it"
            ;;
        *)
            rm -rf "$probes"
            windows_form_fail "PELLOMIR_WINDOWS_FORM must be auto, i686 or x86_64, not '$form'"
            ;;
    esac
    rm -rf "$probes"
    case "$form" in
        i686)
            build=build-win32
            compiler=i686-w64-mingw32-g++-posix
            compiler_package=g++-mingw-w64-i686
            PELLOMIR_WINE=/usr/lib/wine/wine
            PELLOMIR_WINESERVER=/usr/lib/wine/wineserver32
            export WINEARCH=win32
            ;;
        x86_64)
            build=build-win64
            compiler=x86_64-w64-mingw32-g++-posix
            compiler_package=g++-mingw-w64-x86-64
            PELLOMIR_WINE=/usr/lib/wine/wine64
            PELLOMIR_WINESERVER=/usr/lib/wine/wineserver64
            export WINEARCH=win64 WINELOADER=/usr/lib/wine/wine64
            ;;
    esac
    PELLOMIR_WINDOWS_MODE=$mode
    export PELLOMIR_WINE PELLOMIR_WINESERVER PELLOMIR_WINDOWS_MODE
}

# The one line that says which form runs and how.
windows_form_describe() {
    case "$form/$mode" in
        i686/native) echo "== Windows form: 32-bit (i686) under 32-bit Wine, natively: $why" ;;
        i686/emulated)
            echo "== Windows form: 32-bit (i686) under 32-bit Wine, through emulation: $why"
            echo "   timings under emulation are no figure for Windows"
            ;;
        x86_64/*)
            echo "== Windows form: 64-bit (x86_64) under 64-bit Wine, natively: $why"
            echo "   not run in this form: the 32-bit calling convention of the four functions,"
            echo "   and the 64-bit device index passed through a 32-bit DLL"
            ;;
    esac
}

# Runs COMMAND where the chosen form's programs run: in a namespace of its
# own where one can be made (with the emulator registered there for the
# emulated form), else among the machine's own processes.
windows_form_run() {
    if "${windows_form_namespace[@]}" true 2>/dev/null; then
        PELLOMIR_ISOLATED=yes "${windows_form_namespace[@]}" "$windows_form_script" --inside "$@"
    else
        [ "$mode" = native ] || windows_form_fail "the emulated form needs a user namespace"
        PELLOMIR_ISOLATED=no "$@"
    fi
}

# Inside the namespace: X's sockets in a folder of its own (with its own
# network, the abstract ones are its own too), the emulator where the form
# needs it, then the command.
windows_form_inside() {
    [ -d /tmp/.X11-unix ] || mkdir -m 1777 /tmp/.X11-unix
    mount -t tmpfs -o mode=1777 tmpfs /tmp/.X11-unix || windows_form_fail "cannot mount the namespace's X socket folder"
    if [ "$PELLOMIR_WINDOWS_MODE" = emulated ]; then
        # The namespace's own instance, where its /proc shows one.
        windows_form_register /proc/sys/fs/binfmt_misc ||
            windows_form_fail "cannot register qemu-i386 in the namespace's binfmt_misc"
    fi
    exec "$@"
}

if [ "${BASH_SOURCE[0]}" = "$0" ]; then
    set -euo pipefail
    if [ "${1:-}" = --inside ]; then
        shift
        windows_form_inside "$@"
    fi
    [ $# -gt 0 ] || windows_form_fail "usage: scripts/windows-form.sh COMMAND [ARG...]"
    windows_form_choose
    windows_form_describe
    export PELLOMIR_WINDOWS_FORM=$form
    windows_form_run "$@"
fi
