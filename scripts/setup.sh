#!/usr/bin/env bash
# Installs what building and testing Pellomir needs on Debian 12. Installs
# nothing when everything is already there; uses sudo when not run as root.
set -euo pipefail

native_packages=(
    build-essential cmake ninja-build pkg-config
    libgtest-dev googletest libbenchmark-dev
    qt6-base-dev qt6-base-dev-tools libgl-dev
    xvfb xauth fonts-dejavu-core
)
# The 32-bit Windows form of the core, tested under Wine.
windows_packages=(g++-mingw-w64-i686 wine wine32:i386)

as_root() {
    if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi
}

missing=()
for package in "${native_packages[@]}" "${windows_packages[@]}"; do
    status=$(dpkg-query -W -f='${Status}' "$package" 2>/dev/null || true)
    [ "$status" = "install ok installed" ] || missing+=("$package")
done

if [ ${#missing[@]} -eq 0 ]; then
    exit 0
fi

echo "Installing: ${missing[*]}"
if ! dpkg --print-foreign-architectures | grep -qx i386; then
    as_root dpkg --add-architecture i386
fi
as_root apt-get update -qq
as_root env DEBIAN_FRONTEND=noninteractive apt-get install -y -qq "${missing[@]}"
