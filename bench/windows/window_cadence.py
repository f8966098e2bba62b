#!/usr/bin/env python3
"""The Windows program under Wine as a user starts it, on the simulated boards.

  scripts/windows-form.sh bench/windows/window_cadence.py PELLOMIR_EXE [seconds]

Starts pellomir.exe (with TARVIX.dll beside it) under Wine in a fresh prefix on
an X server of its own (Xvfb), presses Enter as a user would once the window
answers, lets it log for the given time (default 60 s), and prints the rows,
the scan intervals and the drift of the last scan from the 100 ms grid anchored
on the first, all from the stand-in's trace. The form (32- or 64-bit) follows
the program; started through scripts/windows-form.sh, the 32-bit form runs on a
machine that runs no 32-bit programs too, through emulation, and the figures
then say how the program keeps its grid while its code runs slower, nothing of
its speed. Wine's timers are not Windows' own: these figures say how the
program keeps its grid, not how Windows would time it. Passes or fails nothing.
"""
import os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb import start_x_server, stop_x_server  # noqa: E402

PERIOD_NS = 100_000_000


def pct(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))] if values else 0.0


def is_64_bit(program):
    with open(program, "rb") as f:
        data = f.read(4096)
    pe = int.from_bytes(data[0x3C:0x40], "little")
    return data[pe + 4:pe + 6] == b"\x64\x86"  # IMAGE_FILE_MACHINE_AMD64


def calls(trace, name):
    try:
        with open(trace) as lines:
            return [int(line.split()[0]) for line in lines if f" {name} " in line]
    except FileNotFoundError:
        return []


def wait_for(condition, seconds):
    deadline = time.monotonic() + seconds
    while time.monotonic() < deadline:
        if condition():
            return True
        time.sleep(0.05)
    return condition()


def main():
    program = os.path.abspath(sys.argv[1])
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    wide = is_64_bit(program)
    wine = "/usr/lib/wine/wine64" if wide else "/usr/lib/wine/wine"
    wineserver = "/usr/lib/wine/wineserver64" if wide else "/usr/lib/wine/wineserver32"
    with tempfile.TemporaryDirectory() as scratch:
        run = os.path.join(scratch, "run")
        os.makedirs(run)
        for name in ("pellomir.exe", "TARVIX.dll"):
            shutil.copy(os.path.join(os.path.dirname(program), name), run)
        trace = os.path.join(scratch, "trace.txt")
        server, display = start_x_server()
        env = dict(os.environ, WINEPREFIX=os.path.join(scratch, "prefix"), WINEARCH="win64" if wide else "win32",
                   WINEDEBUG="-all", WINEDLLOVERRIDES="mscoree,mshtml=", DISPLAY=display,
                   TARVIX_SIM_TRACE="Z:" + trace.replace("/", "\\"), LC_ALL="en_US.UTF-8", TMPDIR=scratch)
        env.pop("TARVIX_SIM_CONFIG", None)
        if wide:
            env["WINELOADER"] = wine
        try:
            subprocess.run([wine, "wineboot", "--init"], env=env, check=True, timeout=300,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run([wineserver, "-w"], env=env, timeout=120)
            started = time.monotonic()
            child = subprocess.Popen([wine, os.path.join(run, "pellomir.exe")], cwd=run, env=env,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            found = subprocess.run(["xdotool", "search", "--sync", "--onlyvisible", "--name", "^Pellomir$"], env=env,
                                   capture_output=True, text=True, timeout=120)
            shown = time.monotonic() - started
            window = found.stdout.split()[0]
            # A key sent the moment the window appears can be lost (under
            # emulation, twice in two runs). The window answers once it has
            # listed the boards and its message loop runs: the list shows in
            # the trace, the loop in a focus change the X server reports. A
            # second Enter only where the first started no scan.
            wait_for(lambda: calls(trace, "BRD_GetNameA"), 60)
            subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env, timeout=30)
            time.sleep(0.5)
            for _ in range(3):
                subprocess.run(["xdotool", "key", "Return"], env=env, timeout=30)
                if wait_for(lambda: calls(trace, "ADC_GetImmediateScanV"), 5):
                    break
            time.sleep(seconds)
            child.kill()
            subprocess.run([wineserver, "-k"], env=env, timeout=60)
            scans = calls(trace, "ADC_GetImmediateScanV")
            rows = sum(1 for _ in open(os.path.join(run, "Log.csv"), newline="")) - 1
        finally:
            stop_x_server(server)

    intervals = [(b - a) / 1e6 for a, b in zip(scans, scans[1:])]
    span_s = (scans[-1] - scans[0]) / 1e9 if len(scans) > 1 else 0.0
    drift_ms = ((scans[-1] - scans[0]) - (len(scans) - 1) * PERIOD_NS) / 1e6 if scans else 0.0
    emulated = os.environ.get("PELLOMIR_WINDOWS_MODE") == "emulated" and not wide
    print(f"form                   {'64' if wide else '32'}-bit, under Wine"
          + (", through emulation (no figure for Windows' speed)" if emulated else ""))
    print(f"start to window shown  {shown * 1000:.0f} ms (Wine's own start-up included)")
    print(f"rows / scans           {rows} / {len(scans)} over {span_s:.1f} s")
    if intervals:
        print(f"interval p50 / p99     {pct(intervals, 0.5):.2f} / {pct(intervals, 0.99):.2f} ms")
        print(f"interval min / max     {min(intervals):.2f} / {max(intervals):.2f} ms")
    print(f"drift of the last scan {drift_ms:+.2f} ms")


if __name__ == "__main__":
    main()
