#!/usr/bin/env bash
# Builds the Debian packages of the programs, of the stand-in driver library
# and, where comedilib is installed, of the driver library over comedi into
# build-package/: one command from a clean clone. Where the 32-bit Windows
# cross compiler and wixl are installed (scripts/setup.sh test), the Windows
# packages go beside them: the MSI, the portable zip and the zip of symbols.
#
#   scripts/package.sh    then: sudo apt install ./build-package/pellomir_*.deb and
#                         ./build-package/libtarvix-sim_*.deb or ./build-package/libtarvix-comedi_*.deb
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-package"

"$root/scripts/setup.sh"

# Debian's own compiler and linker flags, every hardening option included;
# given on each run, since the environment counts only on a first configure.
export DEB_BUILD_MAINT_OPTIONS=hardening=+all
cxxflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CXXFLAGS)"
cflags="$(dpkg-buildflags --get CPPFLAGS) $(dpkg-buildflags --get CFLAGS)"
ldflags=$(dpkg-buildflags --get LDFLAGS)

cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DPELLOMIR_DEB=ON -DPELLOMIR_BUILD_TESTS=OFF -DPELLOMIR_BUILD_BENCH=OFF -DPELLOMIR_SANITIZE=OFF \
    -DCMAKE_CXX_FLAGS="$cxxflags" -DCMAKE_C_FLAGS="$cflags" \
    -DCMAKE_EXE_LINKER_FLAGS="$ldflags" -DCMAKE_SHARED_LINKER_FLAGS="$ldflags"
cmake --build "$build" -j"${JOBS:-2}"
rm -f "$build"/*.deb
(cd "$build" && cpack -G DEB)

# CPack gives a package with a library in the loader's folders maintainer
# scripts that call ldconfig; the package's ldconfig trigger already does that,
# so the driver libraries' packages are rebuilt without them.
unpacked=$(mktemp -d)
trap 'rm -rf "$unpacked"' EXIT
for library_deb in "$build"/libtarvix-*.deb; do
    rm -rf "$unpacked/root"
    dpkg-deb --raw-extract "$library_deb" "$unpacked/root"
    rm -f "$unpacked/root/DEBIAN/postinst" "$unpacked/root/DEBIAN/postrm"
    dpkg-deb --root-owner-group --build "$unpacked/root" "$library_deb" >/dev/null
done

rm -f "$build"/pellomir-*-x86.msi "$build"/pellomir-*-x86*.zip
windows_build="$root/build-package-win32"
if command -v i686-w64-mingw32-g++-posix >/dev/null && command -v wixl >/dev/null && command -v zip >/dev/null; then
    cmake -S "$root" -B "$windows_build" -G Ninja --toolchain "$root/cmake/i686-w64-mingw32.cmake" \
        -DCMAKE_BUILD_TYPE=RelWithDebInfo -DPELLOMIR_BUILD_TESTS=OFF -DPELLOMIR_BUILD_BENCH=OFF -DPELLOMIR_SANITIZE=OFF
    cmake --build "$windows_build" -j"${JOBS:-2}" --target windows_packages
    cp "$windows_build"/packages/pellomir-*-x86.msi "$windows_build"/packages/pellomir-*-x86*.zip "$build"/
else
    echo "package.sh: no Windows packages here: they need the 32-bit mingw-w64 compiler, wixl and zip (scripts/setup.sh test)"
fi

ls "$build"/*.deb "$build"/*.msi "$build"/*.zip 2>/dev/null
