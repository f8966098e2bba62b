# Sourced: `start_xvfb LOG` starts an X server (Xvfb) on a display number it
# picks itself, and sets DISPLAY (exported) and xvfb_pid; returns non-zero
# when no server came up. Xvfb tells the number only once it accepts
# connections, so nothing scans for a free number or waits for a socket.
# With PELLOMIR_ISOLATED=yes (a namespace with X sockets of its own) it
# writes no lock file into the machine's temporary folder.
start_xvfb() {
    local log=$1 number= fifo lock=()
    [ "${PELLOMIR_ISOLATED:-no}" = yes ] && lock=(-nolock)
    fifo=$(mktemp -u)
    mkfifo "$fifo"
    Xvfb -displayfd 3 "${lock[@]}" -screen 0 1024x768x24 -nolisten tcp 3>"$fifo" >"$log" 2>&1 &
    xvfb_pid=$!
    read -r -t 30 number <"$fifo" || true
    rm -f "$fifo"
    if [ -z "$number" ]; then
        kill "$xvfb_pid" 2>/dev/null || true
        xvfb_pid=
        return 1
    fi
    export DISPLAY=":$number"
}
