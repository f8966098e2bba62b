#!/usr/bin/env python3
"""The real program as a user starts it, on Xvfb (X11) and the simulated boards.

  program_bench.py PELLOMIR FLOOR PAINT_TRACE_LIB [seconds]

Start-up (exec to map request and to first frame), CPU of the program and of
the X server while logging, peak and steady RSS, frames sent per good scan,
scan intervals from the stand-in's trace, and, on a board with 1000 ms scans,
frames per scan and Stop latency. The floor program (one label changed every
100 ms) runs in the same X server for the ratio. Frames are counted by a
preloaded library that notes each image the program sends to the X server;
it changes nothing else. Keys go through the X server (xdotool).
"""
import os, subprocess, sys, tempfile, time

PERIOD_MS = 100.0
TICKS = os.sysconf("SC_CLK_TCK")


def cpu_seconds(pid):
    fields = open(f"/proc/{pid}/stat").read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / TICKS


def status_kb(pid, key):
    for line in open(f"/proc/{pid}/status"):
        if line.startswith(key + ":"):
            return int(line.split()[1])
    return 0


def times(path, word):
    out = []
    if os.path.exists(path):
        for line in open(path):
            parts = line.split()
            if len(parts) > 1 and parts[1].startswith(word):
                out.append(int(parts[0]))
    return out


def bursts(frames, gap_ns=3_000_000):
    out = []
    for t in frames:
        if not out or t - out[-1][1] > gap_ns:
            out.append([t, t])
        else:
            out[-1][1] = t
    return [b[0] for b in out]


def pct(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))] if values else 0.0


def xdo(display, *args):
    subprocess.run(["xdotool", *args], env=dict(os.environ, DISPLAY=display), check=False,
                   stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)


def start(program, display, folder, preload, config=None):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", LC_ALL="C.UTF-8",
               TARVIX_SIM_TRACE=os.path.join(folder, "trace.txt"),
               PELLOMIR_PAINT_TRACE=os.path.join(folder, "paint.txt"), LD_PRELOAD=preload)
    env.pop("TARVIX_SIM_CONFIG", None)
    if config:
        env["TARVIX_SIM_CONFIG"] = config
    began = time.monotonic_ns()
    child = subprocess.Popen([program], cwd=folder, env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    return child, began


def wait_for(path, word, timeout=30):
    end = time.monotonic() + timeout
    while time.monotonic() < end:
        found = times(path, word)
        if found:
            return found
        time.sleep(0.01)
    return []


def run_logging(program, display, server, preload, seconds, title):
    folder = tempfile.mkdtemp(prefix="pellomir-bench-")
    child, began = start(program, display, folder, preload)
    paint = os.path.join(folder, "paint.txt")
    maps = wait_for(paint, "xcb_map_window")
    time.sleep(1.0)
    first_frames = [t for t in times(paint, "xcb_") if not maps or t >= maps[0]]
    first_frames = [t for t in first_frames if "map" not in ""]
    frames_all = [t for t, w in ((int(l.split()[0]), l.split()[1]) for l in open(paint)) if w != "xcb_map_window"]
    startup_map = (maps[0] - began) / 1e6 if maps else float("nan")
    startup_paint = (min([t for t in frames_all if not maps or t >= maps[0]], default=began) - began) / 1e6
    xdo(display, "search", "--sync", "--pid", str(child.pid), "--name", "^Pellomir$", "windowfocus", "--sync")
    xdo(display, "key", "Return")
    time.sleep(5)
    cpu0, xcpu0, t0 = cpu_seconds(child.pid), cpu_seconds(server.pid), time.monotonic()
    rss_warm = status_kb(child.pid, "VmRSS")
    time.sleep(seconds)
    cpu1, xcpu1, t1 = cpu_seconds(child.pid), cpu_seconds(server.pid), time.monotonic()
    rss_end, peak = status_kb(child.pid, "VmRSS"), status_kb(child.pid, "VmHWM")
    xdo(display, "key", "Escape")
    time.sleep(0.5)
    child.terminate()
    child.wait()
    scans = times(os.path.join(folder, "trace.txt"), "ADC_GetImmediateScanV")
    frames = bursts([t for t, w in ((int(l.split()[0]), l.split()[1]) for l in open(paint)) if w != "xcb_map_window"])
    per_scan = []
    fi = 0
    for i in range(len(scans) - 1):
        n = 0
        while fi < len(frames) and frames[fi] < scans[i]:
            fi += 1
        j = fi
        while j < len(frames) and frames[j] < scans[i + 1]:
            n += 1
            j += 1
        per_scan.append(n)
    intervals = [(b - a) / 1e6 for a, b in zip(scans, scans[1:])]
    ahead = 0
    anchor, k = (scans[0], 0) if scans else (0, 0)
    for i, t in enumerate(scans):
        expected = anchor + (i - k) * PERIOD_MS * 1e6
        if t < expected - 1e6:
            ahead += 1
        elif t > expected + PERIOD_MS * 1e6 / 2:
            anchor, k = t, i  # a late scan moves the grid; it marks no others ahead
    wall = t1 - t0
    ticks = wall * 1000 / PERIOD_MS
    print(f"\n{title}")
    print(f"  start-up, exec to map request       {startup_map:9.1f} ms")
    print(f"  start-up, exec to first frame       {startup_paint:9.1f} ms")
    print(f"  CPU while logging, program          {100 * (cpu1 - cpu0) / wall:9.2f} % of a core"
          f"  ({1000 * (cpu1 - cpu0) / ticks:.3f} ms per tick)")
    print(f"  CPU while logging, X server         {100 * (xcpu1 - xcpu0) / wall:9.2f} % of a core")
    print(f"  RSS peak / after warm-up / at end   {peak} / {rss_warm} / {rss_end} KiB")
    print(f"  scans                               {len(scans):9d}")
    print(f"  interval p50 / p99 / min / max      {pct(intervals, .5):.2f} / {pct(intervals, .99):.2f} / "
          f"{pct(intervals, 0):.2f} / {pct(intervals, 1):.2f} ms")
    print(f"  scans over 1 ms ahead of the grid   {ahead:9d}")
    print(f"  frames per scan: 1 / 0 / more       {per_scan.count(1)} / {per_scan.count(0)} / "
          f"{sum(1 for n in per_scan if n > 1)}")
    return (cpu1 - cpu0) / ticks


def run_slow(program, display, preload):
    folder = tempfile.mkdtemp(prefix="pellomir-bench-")
    config = os.path.join(folder, "boards.conf")
    open(config, "w").write("board.0.scan_delay_ms = 1000\n")
    child, _ = start(program, display, folder, preload, config)
    wait_for(os.path.join(folder, "paint.txt"), "xcb_map_window")
    time.sleep(1.0)
    xdo(display, "search", "--sync", "--pid", str(child.pid), "--name", "^Pellomir$", "windowfocus", "--sync")
    xdo(display, "key", "Return")
    trace = os.path.join(folder, "trace.txt")
    time.sleep(6.5)  # mid-scan: scans end about every second
    pressed = time.monotonic_ns()
    xdo(display, "key", "Escape")
    time.sleep(4)
    child.terminate()
    child.wait()
    scans = times(trace, "ADC_GetImmediateScanV")
    frames = bursts([int(l.split()[0]) for l in open(os.path.join(folder, "paint.txt")) if "map" not in l])
    drawn = sum(1 for a, b in zip(scans, scans[1:] + [pressed + 4_000_000_000])
                if any(a <= f < b for f in frames))
    ended = [t for t in scans if t >= pressed]
    print("\nSlow board, 1000 ms scans, Esc pressed during a scan")
    print(f"  scans / scans drawn before the next {len(scans)} / {drawn}")
    print(f"  scans ending after Esc              {len(ended)} (the one in progress)")
    if ended:
        print(f"  Stop latency, Esc to end of scan    {(ended[0] - pressed) / 1e6:9.1f} ms")


def run_floor(floor, display, server, seconds):
    child = subprocess.Popen([floor], env=dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb"),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(5)
    cpu0, xcpu0, t0 = cpu_seconds(child.pid), cpu_seconds(server.pid), time.monotonic()
    time.sleep(seconds)
    cpu1, xcpu1, t1 = cpu_seconds(child.pid), cpu_seconds(server.pid), time.monotonic()
    peak = status_kb(child.pid, "VmHWM")
    child.terminate()
    child.wait()
    wall = t1 - t0
    ticks = wall * 1000 / PERIOD_MS
    print("\nFloor: a bare one-label window changed every 100 ms")
    print(f"  CPU, program                        {100 * (cpu1 - cpu0) / wall:9.2f} % of a core"
          f"  ({1000 * (cpu1 - cpu0) / ticks:.3f} ms per tick)")
    print(f"  CPU, X server                       {100 * (xcpu1 - xcpu0) / wall:9.2f} % of a core")
    print(f"  RSS peak                            {peak} KiB")
    return (cpu1 - cpu0) / ticks


def main():
    program, floor, preload = (os.path.abspath(p) for p in sys.argv[1:4])
    seconds = int(sys.argv[4]) if len(sys.argv) > 4 else 60
    number = 150 + os.getpid() % 300
    while os.path.exists(f"/tmp/.X11-unix/X{number}"):
        number += 1
    display = f":{number}"
    server = subprocess.Popen(["Xvfb", display, "-screen", "0", "1024x768x24", "-nolisten", "tcp"],
                              stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        for _ in range(100):
            if os.path.exists(f"/tmp/.X11-unix/X{number}"):
                break
            time.sleep(0.1)
        per_tick = run_logging(program, display, server, preload, seconds,
                               f"Logging on a healthy simulated board ({seconds} s)")
        floor_tick = run_floor(floor, display, server, seconds)
        if floor_tick > 0:
            print(f"\nProgram CPU per tick over the floor's: {per_tick / floor_tick:.2f}")
        run_slow(program, display, preload)
    finally:
        server.terminate()
        server.wait()


if __name__ == "__main__":
    main()
