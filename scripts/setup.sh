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
)
test_packages=(
    libgtest-dev googletest libbenchmark-dev
    openbox xdotool x11-utils
    desktop-file-utils appstream lintian
)
# Both Windows forms: 32-bit under 32-bit Wine where this machine runs 32-bit
# programs, 64-bit under 64-bit Wine where it does not.
windows_packages=(
    g++-mingw-w64-i686 g++-mingw-w64-x86-64
    wine wine32:i386 wine64
)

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

missing=()
for package in "${wanted[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if [[ " ${missing[*]} " == *":i386 "* ]] && ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
