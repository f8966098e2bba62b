#!/usr/bin/env bash
# Installs what building Pellomir needs on Debian 12, and with "test" also
# what testing it needs. Installs nothing when everything is already there;
# uses sudo when not run as root.
#
#   scripts/setup.sh        building and starting the programs
#   scripts/setup.sh test   the same, plus the tests, the Windows forms and checkers
set -euo pipefail

purpose=${1:-run}

run_packages=(
    build-essential cmake ninja-build pkg-config
    qt6-base-dev qt6-base-dev-tools qt6-charts-dev libgl-dev
    xvfb xauth fonts-dejavu-core
    libcomedi-dev
    libpq-dev
)
test_packages=(
    libgtest-dev googletest libbenchmark-dev
    openbox xdotool x11-utils
    desktop-file-utils appstream lintian
    busybox-static strace e2fsprogs groff-base
    python3-pandas locales
    msitools wixl zip unzip
    postgresql-15 openssl nftables iproute2
)
# The comedi library's test and the power-cut test boot a kernel in an
# emulated machine; qemu's recommendations (firmware for other machines, a
# desktop's helpers) stay out.
lean_test_packages=(qemu-system-x86)
# Both Windows forms: the 32-bit one under 32-bit Wine, the 64-bit one under
# 64-bit Wine.
windows_packages=(
    g++-mingw-w64-i686 g++-mingw-w64-x86-64
    wine wine32:i386 wine64
)
# On a machine that runs no 32-bit programs, 32-bit Wine runs through
# qemu-i386. Debian 12's own qemu (7.2) takes MAP_FIXED_NOREPLACE for a hint
# and hangs Wine; the backports suite's qemu 10 runs it. Its recommended
# qemu-user-binfmt would register formats machine-wide, so it stays out: the
# test step registers its own, in a user namespace of its own.
emulator_package=qemu-user
emulator_suite=bookworm-backports
emulator_least_version=1:10

case "$purpose" in
    run) wanted=("${run_packages[@]}") ;;
    test) wanted=("${run_packages[@]}" "${test_packages[@]}" "${windows_packages[@]}") ;;
    *)
        echo "usage: scripts/setup.sh [run|test]" >&2
        exit 2
        ;;
esac

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

installed() {
    [ "$(dpkg-query -W -f='${Status}' "$1" 2>/dev/null || true)" = "install ok installed" ]
}

emulator_current() {
    local version
    installed "$emulator_package" || return 1
    version=$(dpkg-query -W -f='${Version}' "$emulator_package")
    dpkg --compare-versions "$version" ge "$emulator_least_version"
}

# Prints an apt source for the backports suite, taken from the machine's own
# source for Debian's main archive (the stanza or line whose suite is the
# release itself), so no archive address is written here. Prints nothing when
# there is no such source.
backports_source() {
    local file
    for file in /etc/apt/sources.list.d/*.sources; do
        [ -f "$file" ] || continue
        # deb822: paragraphs; keep the first one of suite "bookworm".
        awk -v suite="$emulator_suite" '
            BEGIN { RS = ""; FS = "\n" }
            {
                uris = ""; signed = ""; main = 0; deb = 0
                for (i = 1; i <= NF; i++) {
                    if ($i ~ /^Types:/ && $i ~ /[ \t]deb([ \t]|$)/) deb = 1
                    if ($i ~ /^URIs:/) { uris = $i; sub(/^URIs:[ \t]*/, "", uris) }
                    if ($i ~ /^Signed-By:/) { signed = $i }
                    if ($i ~ /^Suites:/ && $i ~ /[ \t]bookworm([ \t]|$)/) main = 1
                }
                if (deb && main && uris != "") {
                    print "Types: deb"
                    print "URIs: " uris
                    print "Suites: " suite
                    print "Components: main"
                    if (signed != "") print signed
                    exit
                }
            }' "$file"
    done | awk 'BEGIN { RS = ""; ORS = "\n" } NR == 1 { print }'
    for file in /etc/apt/sources.list /etc/apt/sources.list.d/*.list; do
        [ -f "$file" ] || continue
        sed -n -E "s/^deb[[:space:]]+((\[[^]]*\][[:space:]]+)?[^[:space:]]+)[[:space:]]+bookworm[[:space:]].*$/deb \1 $emulator_suite main/p" "$file"
    done | head -n 1
}

missing=()
for package in "${wanted[@]}"; do
    installed "$package" || missing+=("$package")
done
lean_missing=()
if [ "$purpose" = test ]; then
    for package in "${lean_test_packages[@]}"; do
        installed "$package" || lean_missing+=("$package")
    done
fi
want_emulator=
if [ "$purpose" = test ] && ! emulator_current; then
    want_emulator=yes
fi

if [ ${#missing[@]} -eq 0 ] && [ ${#lean_missing[@]} -eq 0 ] && [ -z "$want_emulator" ]; then
    exit 0
fi

if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi
if [ -n "$want_emulator" ] && ! apt-cache policy 2>/dev/null | grep -q "a=$emulator_suite,"; then
    source=$(backports_source)
    if [ -z "$source" ]; then
        echo "setup: no apt source for Debian's main archive to add $emulator_suite from;" \
            "the 32-bit Windows form then runs only where this machine runs 32-bit programs" >&2
        want_emulator=
    else
        case "$source" in
            deb\ *) list=/etc/apt/sources.list.d/pellomir-$emulator_suite.list ;;
            *) list=/etc/apt/sources.list.d/pellomir-$emulator_suite.sources ;;
        esac
        echo "Adding the $emulator_suite suite: $list"
        printf '%s\n' "$source" | as_root tee "$list" >/dev/null
    fi
fi
as_root apt-get update -qq
if [ ${#missing[@]} -gt 0 ]; then
    echo "Installing: ${missing[*]}"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
fi
if [ ${#lean_missing[@]} -gt 0 ]; then
    echo "Installing: ${lean_missing[*]}, without their recommendations"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends "${lean_missing[@]}"
fi
if [ -n "$want_emulator" ]; then
    echo "Installing: $emulator_package from $emulator_suite, without its recommendations"
    as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq --no-install-recommends \
        -t "$emulator_suite" "$emulator_package"
fi
