#!/bin/sh
# Builds the Debian packages of the programs and of the stand-in driver
# library into build-package/: one command from a clean clone.
set -eu
root=$(cd "$(dirname "$0")/.." && pwd)
build="$root/build-package"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_INSTALL_PREFIX=/usr \
    -DPELLOMIR_DEB=ON -DPELLOMIR_BUILD_TESTS=OFF
cmake --build "$build" -j"${JOBS:-2}"
(cd "$build" && cpack -G DEB)
ls "$build"/*.deb
