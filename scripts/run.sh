#!/usr/bin/env bash
# Builds Pellomir and starts it on the simulated boards. Log.csv is written
# in the folder this is started from.
set -euo pipefail
here=$(pwd)
cd "$(dirname "$0")/.."

scripts/setup.sh run
# The tests need what only the test set-up installs; the programs do not.
cmake --preset plain -DPELLOMIR_BUILD_TESTS=OFF
# The programs, the stand-in and, where comedilib is installed, the driver
# library over comedi in build/lib/comedi/.
cmake --build --preset plain -j "$(nproc)" --target pellomir_programs

if [ -z "${DISPLAY:-}" ] && [ -z "${WAYLAND_DISPLAY:-}" ] && [ -z "${QT_QPA_PLATFORM:-}" ]; then
    echo "pellomir: no display to show the window on (neither DISPLAY nor WAYLAND_DISPLAY is set)." >&2
    echo "Start it inside a desktop session, or under Xvfb: xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

# A local display whose server is gone would make Qt abort.
if [[ -z "${WAYLAND_DISPLAY:-}" && -z "${QT_QPA_PLATFORM:-}" && "${DISPLAY:-}" =~ ^:([0-9]+)(\.[0-9]+)?$ ]] &&
    [ ! -S "/tmp/.X11-unix/X${BASH_REMATCH[1]}" ]; then
    echo "pellomir: no X server is running on display $DISPLAY." >&2
    echo "Start it inside a desktop session, or under Xvfb: xvfb-run -a scripts/run.sh" >&2
    exit 1
fi

program=$(pwd)/build/bin/pellomir
cd "$here"
exec "$program" "$@"
