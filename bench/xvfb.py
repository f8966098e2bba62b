"""An X server (Xvfb) of the benchmark's own, for the benchmarks written in Python.

Xvfb picks a free display number itself and tells it once it accepts
connections, so nothing scans for a free number or waits for a socket.
"""
import os
import subprocess


def start_x_server(screen="1024x768x24"):
    """Starts Xvfb; returns the server's process and its display, such as ':3'."""
    read_end, write_end = os.pipe()
    server = subprocess.Popen(["Xvfb", "-displayfd", str(write_end), "-screen", "0", screen, "-nolisten", "tcp"],
                              pass_fds=(write_end,), stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    with os.fdopen(read_end) as told:
        number = told.readline().strip()
    if not number:
        server.wait()
        raise SystemExit("Xvfb did not start")
    return server, f":{number}"


def xdo(display, *args):
    """Runs xdotool on the display, as a person's keys and pointer reach the
    program through the X server; its standard output."""
    return subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=False,
                          stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True).stdout


def stop_x_server(server):
    """Terminated, not killed: the server removes its lock file and socket."""
    server.terminate()
    try:
        server.wait(timeout=10)
    except subprocess.TimeoutExpired:
        server.kill()
        server.wait()
