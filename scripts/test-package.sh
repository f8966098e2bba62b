#!/usr/bin/env bash
# Checks the Debian packages as a system would take them: builds them with
# scripts/package.sh, runs Debian's and the desktop's own checkers on them,
# unpacks both into a scratch root and starts the programs from there, with
# nothing of the build tree. Exits non-zero when any check fails.
set -euo pipefail
cd "$(dirname "$0")/.."

scripts/package.sh
debs=(build-package/pellomir_*.deb build-package/libtarvix-sim_*.deb)

scratch=$(mktemp -d)
window=
cleanup() {
    if [ -n "$window" ]; then kill "$window" 2>/dev/null || true; fi
    rm -rf "$scratch"
}
trap cleanup EXIT
root="$scratch/root"
home="$scratch/home"
runtime="$scratch/runtime"
mkdir -p "$root" "$home"
mkdir -m 700 "$runtime"

passed=0
failed=0
pass() {
    passed=$((passed + 1))
    echo "[       OK ] $1"
}
fail() {
    failed=$((failed + 1))
    echo "[  FAILED  ] $1"
}
# check NAME COMMAND...: passes when the command succeeds; its output is shown
# either way.
check() {
    local name=$1
    shift
    echo "[ RUN      ] $name"
    if "$@"; then pass "$name"; else fail "$name"; fi
}

for deb in "${debs[@]}"; do
    check "lintian without errors: ${deb##*/}" lintian --fail-on error --info "$deb"
done

# The programs' package asks for any provider of the driver library; the
# stand-in is one, and a real driver's package, conflicting with it, another.
relations() {
    local depends provides conflicts
    depends=$(dpkg-deb --field "${debs[0]}" Depends)
    provides=$(dpkg-deb --field "${debs[1]}" Provides)
    conflicts=$(dpkg-deb --field "${debs[1]}" Conflicts)
    printf 'pellomir Depends: %s\nlibtarvix-sim Provides: %s, Conflicts: %s\n' \
        "$depends" "$provides" "$conflicts"
    [[ ", $depends," == *", libtarvix,"* ]] && [[ "$depends" == *libqt6widgets6* ]] &&
        [ "$provides" = libtarvix ] && [ "$conflicts" = libtarvix ]
}
check "pellomir depends on libtarvix, which libtarvix-sim provides" relations

library_apart() {
    if dpkg-deb --contents "${debs[0]}" | grep libTARVIX; then
        echo "the programs' package holds the driver library"
        return 1
    fi
    dpkg-deb --contents "${debs[1]}" | grep '/usr/lib/.*/libTARVIX\.so$'
}
check "libTARVIX.so ships in libtarvix-sim alone" library_apart

for deb in "${debs[@]}"; do
    dpkg-deb --extract "$deb" "$root"
done
libdir=$(dirname "$(find "$root/usr/lib" -name libTARVIX.so -print -quit)")

for entry in "$root"/usr/share/applications/*.desktop; do
    check "desktop-file-validate ${entry#"$root"}" desktop-file-validate "$entry"
done
for metainfo in "$root"/usr/share/metainfo/*.xml; do
    check "appstreamcli validate ${metainfo#"$root"}" appstreamcli validate --no-net "$metainfo"
done

# What the menu and the software centre follow leads to files in the package.
entries_resolve() {
    local entry program icon ok=0
    for entry in "$root"/usr/share/applications/*.desktop; do
        program=$(sed -n 's/^Exec="\{0,1\}\([^" ]*\).*$/\1/p' "$entry")
        case "$program" in
            /*) ;;
            *) program=/usr/bin/$program ;;
        esac
        if [ ! -x "$root$program" ]; then
            echo "${entry##*/}: program $program is not in the package"
            ok=1
        fi
        icon=$(sed -n 's/^Icon=//p' "$entry")
        if [ -n "$icon" ] && [ ! -f "$root/usr/share/icons/hicolor/scalable/apps/$icon.svg" ]; then
            echo "${entry##*/}: icon $icon is not in the package"
            ok=1
        fi
    done
    return $ok
}
check "desktop entries name the packaged programs and icon" entries_resolve

launchables_resolve() {
    local id ok=0 count=0
    while read -r id; do
        count=$((count + 1))
        if [ ! -f "$root/usr/share/applications/$id" ]; then
            echo "launchable $id is not in the package"
            ok=1
        fi
    done < <(sed -n 's/.*<launchable type="desktop-id">\(.*\)<\/launchable>.*/\1/p' \
        "$root"/usr/share/metainfo/*.xml)
    if [ "$count" -eq 0 ]; then
        echo "the metainfo names no desktop entry to launch"
        ok=1
    fi
    return $ok
}
check "metainfo launches a packaged desktop entry" launchables_resolve

manual_pages() {
    local program ok=0
    for program in "$root"/usr/bin/*; do
        if [ ! -f "$root/usr/share/man/man1/${program##*/}.1.gz" ]; then
            echo "${program##*/} has no manual page"
            ok=1
        fi
    done
    return $ok
}
check "every program has a manual page" manual_pages

# A dpkg -x root is not on the loader's path, so the library path points
# into it; the environment is otherwise cleared, so no setting of this shell
# (a simulated board configuration, a build tree's path) reaches the programs.
# Runs a command from the scratch root in an emptied environment. In the
# current shell, not a subshell of its own, so that a caller who puts it in
# the background gets the program's own process id.
in_root_exec() {
    cd "$home" && exec env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 XDG_RUNTIME_DIR="$runtime" \
        LD_LIBRARY_PATH="$libdir" QT_QPA_PLATFORM=offscreen "$@"
}
in_root() {
    (in_root_exec "$@")
}

library_from_root() {
    local program found ok=0
    for program in "$root"/usr/bin/pellomir "$root"/usr/bin/pellomir-log; do
        found=$(in_root ldd "$program" | sed -n 's/^[[:space:]]*libTARVIX\.so => \([^ ]*\).*$/\1/p')
        echo "${program##*/}: libTARVIX.so from $found"
        [ "$found" = "$libdir/libTARVIX.so" ] || ok=1
    done
    return $ok
}
check "programs load libTARVIX.so from the scratch root" library_from_root

no_run_path() {
    local program ok=0
    for program in "$root"/usr/bin/*; do
        if readelf -d "$program" | grep -E 'R(UN)?PATH'; then
            echo "${program##*/} carries a run path"
            ok=1
        fi
    done
    return $ok
}
check "programs carry no run path" no_run_path

list_boards() {
    local boards
    boards=$(in_root "$root/usr/bin/pellomir-log" --list) || return 1
    echo "$boards"
    [ -n "$boards" ]
}
check "pellomir-log --list lists the simulated boards" list_boards

log_rows() {
    in_root "$root/usr/bin/pellomir-log" --rows=3 --period=10ms --output="$home/Short.csv" || return 1
    cat "$home/Short.csv"
    [ "$(wc -l < "$home/Short.csv")" -eq 4 ]
}
check "pellomir-log logs a header and 3 rows" log_rows

# Started as the menu starts them, in the home folder; alive after two seconds
# means a program found its libraries and a display, and opened its window.
stays_up() {
    # A program left running would hold the test command's output open.
    (in_root_exec "$@") &
    window=$!
    sleep 2
    if ! kill -0 "$window" 2>/dev/null; then
        wait "$window" || true
        window=
        echo "${1##*/} ended within two seconds"
        return 1
    fi
    kill "$window"
    wait "$window" 2>/dev/null || true
    window=
    echo "${1##*/} was running after two seconds"
}
check "the window starts on the stand-in" stays_up "$root/usr/bin/pellomir"
check "the live plot starts, waiting for Log.csv" stays_up "$root/usr/bin/pellomir-view"

# The driver library over comedi, where it was built, takes the stand-in's
# place: unpacked with the programs into a root of its own, it is the library
# they load, and the logger lists what this machine has attached (no board
# where no comedi driver runs) and exits 0.
comedi_deb=$(ls build-package/libtarvix-comedi_*.deb 2>/dev/null || true)
if [ -n "$comedi_deb" ]; then
    check "lintian without errors: ${comedi_deb##*/}" lintian --fail-on error --info "$comedi_deb"

    comedi_relations() {
        local depends provides conflicts
        depends=$(dpkg-deb --field "$comedi_deb" Depends)
        provides=$(dpkg-deb --field "$comedi_deb" Provides)
        conflicts=$(dpkg-deb --field "$comedi_deb" Conflicts)
        printf 'libtarvix-comedi Depends: %s\nProvides: %s, Conflicts: %s\n' "$depends" "$provides" "$conflicts"
        [[ ", $depends," == *", libcomedi0 "* ]] && [ "$provides" = libtarvix ] && [ "$conflicts" = libtarvix ]
    }
    check "libtarvix-comedi provides libtarvix and depends on libcomedi0" comedi_relations

    comedi_root="$scratch/comedi-root"
    mkdir -p "$comedi_root"
    dpkg-deb --extract "${debs[0]}" "$comedi_root"
    dpkg-deb --extract "$comedi_deb" "$comedi_root"
    comedi_libdir=$(dirname "$(find "$comedi_root/usr/lib" -name libTARVIX.so -print -quit)")
    in_comedi_root() {
        (cd "$home" && exec env -i PATH=/usr/bin:/bin HOME="$home" LANG=C.UTF-8 LD_LIBRARY_PATH="$comedi_libdir" "$@")
    }
    comedi_loaded() {
        local found
        found=$(in_comedi_root ldd "$comedi_root/usr/bin/pellomir-log")
        echo "$found" | grep -E 'libTARVIX|libcomedi'
        [ "$(echo "$found" | sed -n 's/^[[:space:]]*libTARVIX\.so => \([^ ]*\).*$/\1/p')" = "$comedi_libdir/libTARVIX.so" ] &&
            echo "$found" | grep -q 'libcomedi\.so\.0 => /'
    }
    check "pellomir-log loads the comedi library and comedilib" comedi_loaded
    check "pellomir-log --list on the comedi library exits 0" in_comedi_root "$comedi_root/usr/bin/pellomir-log" --list
fi

if [ "$failed" -ne 0 ]; then
    echo "[  FAILED  ] $failed checks of the Debian packages, $passed passed."
    exit 1
fi
echo "[  PASSED  ] $passed tests."
