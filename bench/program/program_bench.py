#!/usr/bin/env python3
"""The real program as a user starts it, on Xvfb (X11) and the simulated boards.

  program_bench.py PELLOMIR FLOOR PAINT_TRACE_LIB [seconds] [--repeats N] [--against OTHER]

Start-up (exec to map request and to first frame), CPU of the program and of
the X server while logging, peak and steady RSS, frames sent per good scan,
scan intervals from the stand-in's trace, and, on a board with 1000 ms scans,
frames per scan and Stop latency. The floor program (one label changed every
100 ms) runs in the same X server for the ratio. Frames are counted by a
preloaded library that notes each image the program sends to the X server;
it changes nothing else. Keys go through the X server (xdotool).

CPU comes from the scheduler's own account (/proc/PID/task/TID/schedstat, in
nanoseconds): the main thread's, the whole process's, the X server's.
--against runs another build of the window (an earlier revision, say) in the
same X server, each repeat taking the programs in turn, and gives the ratios;
the figures are the median of the repeats with their range.
"""
import argparse, os, statistics, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb import start_x_server, stop_x_server, xdo  # noqa: E402

PERIOD_MS = 100.0


def cpu_seconds(pid, thread=None):
    """On-CPU time of one thread, or of every thread of the process."""
    tasks = [thread] if thread else os.listdir(f"/proc/{pid}/task")
    total = 0
    for task in tasks:
        try:
            total += int(open(f"/proc/{pid}/task/{task}/schedstat").read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass  # a thread that ended meanwhile
    return total / 1e9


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


def run_logging(program, display, server, preload, seconds):
    """One run of a window program logging on a healthy board; its figures."""
    folder = tempfile.mkdtemp(prefix="pellomir-bench-")
    child, began = start(program, display, folder, preload)
    paint = os.path.join(folder, "paint.txt")
    maps = wait_for(paint, "xcb_map_window")
    time.sleep(1.0)
    frames_all = [t for t, w in ((int(l.split()[0]), l.split()[1]) for l in open(paint)) if w != "xcb_map_window"]
    startup_map = (maps[0] - began) / 1e6 if maps else float("nan")
    startup_paint = (min([t for t in frames_all if not maps or t >= maps[0]], default=began) - began) / 1e6
    xdo(display, "search", "--sync", "--pid", str(child.pid), "--name", "^Pellomir$", "windowfocus", "--sync")
    xdo(display, "key", "Return")
    time.sleep(5)
    main = str(child.pid)
    cpu0, main0, xcpu0, t0 = (cpu_seconds(child.pid), cpu_seconds(child.pid, main), cpu_seconds(server.pid),
                              time.monotonic())
    rss_warm = status_kb(child.pid, "VmRSS")
    time.sleep(seconds)
    cpu1, main1, xcpu1, t1 = (cpu_seconds(child.pid), cpu_seconds(child.pid, main), cpu_seconds(server.pid),
                              time.monotonic())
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
    return {
        "start-up, exec to map request (ms)": startup_map,
        "start-up, exec to first frame (ms)": startup_paint,
        "CPU per tick, main thread (ms)": 1000 * (main1 - main0) / ticks,
        "CPU while logging, process (% of a core)": 100 * (cpu1 - cpu0) / wall,
        "CPU while logging, X server (% of a core)": 100 * (xcpu1 - xcpu0) / wall,
        "RSS peak (KiB)": peak,
        "RSS after warm-up (KiB)": rss_warm,
        "RSS at the end (KiB)": rss_end,
        "scans": len(scans),
        "interval p50 (ms)": pct(intervals, .5),
        "interval p99 (ms)": pct(intervals, .99),
        "interval min (ms)": pct(intervals, 0),
        "interval max (ms)": pct(intervals, 1),
        "scans over 1 ms ahead of the grid": ahead,
        "scans with exactly one frame": per_scan.count(1),
        "scans with no frame": per_scan.count(0),
        "scans with more than one frame": sum(1 for n in per_scan if n > 1),
    }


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
    main = str(child.pid)
    cpu0, main0, xcpu0, t0 = (cpu_seconds(child.pid), cpu_seconds(child.pid, main), cpu_seconds(server.pid),
                              time.monotonic())
    time.sleep(seconds)
    cpu1, main1, xcpu1, t1 = (cpu_seconds(child.pid), cpu_seconds(child.pid, main), cpu_seconds(server.pid),
                              time.monotonic())
    peak = status_kb(child.pid, "VmHWM")
    child.terminate()
    child.wait()
    wall = t1 - t0
    ticks = wall * 1000 / PERIOD_MS
    return {
        "CPU per tick, main thread (ms)": 1000 * (main1 - main0) / ticks,
        "CPU while logging, process (% of a core)": 100 * (cpu1 - cpu0) / wall,
        "CPU while logging, X server (% of a core)": 100 * (xcpu1 - xcpu0) / wall,
        "RSS peak (KiB)": peak,
    }


def summary(value_lists):
    """Median of the repeats, with their range when there are several."""
    def shown(value):
        if isinstance(value, int):
            return str(value)
        return f"{value:.3f}" if abs(value) < 10 else f"{value:.2f}"
    cells = []
    for values in value_lists:
        if not values:
            cells.append("-")
            continue
        middle = statistics.median(values)
        if all(isinstance(v, int) for v in values) and len(values) % 2 == 0:
            middle = sorted(values)[len(values) // 2]  # a count stays whole
        text = shown(middle)
        if len(values) > 1:
            text += f" ({shown(min(values))}-{shown(max(values))})"
        cells.append(text)
    return cells


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("floor")
    parser.add_argument("preload")
    parser.add_argument("seconds", nargs="?", type=int, default=60)
    parser.add_argument("--repeats", type=int, default=1)
    parser.add_argument("--against", help="another build of the window, run in turn with this one")
    args = parser.parse_args()
    program, floor, preload = (os.path.abspath(p) for p in (args.program, args.floor, args.preload))
    against = os.path.abspath(args.against) if args.against else None
    server, display = start_x_server()
    try:
        columns = [("pellomir", [])] + ([("against", [])] if against else []) + [("floor", [])]
        for repeat in range(args.repeats):
            print(f"repeat {repeat + 1} of {args.repeats}, {args.seconds} s a program", file=sys.stderr)
            columns[0][1].append(run_logging(program, display, server, preload, args.seconds))
            if against:
                columns[1][1].append(run_logging(against, display, server, preload, args.seconds))
            columns[-1][1].append(run_floor(floor, display, server, args.seconds))

        print(f"\nLogging on a healthy simulated board, {args.seconds} s a run, {args.repeats} run(s) each,"
              " taken in turn; median (range)")
        print(f"  pellomir: {program}")
        if against:
            print(f"  against:  {against}")
        print("  floor:    a bare one-label window changed every 100 ms")
        keys = list(columns[0][1][0].keys())
        width = max(len(k) for k in keys) + 2
        print("  " + "".ljust(width) + "".join(name.ljust(28) for name, _ in columns))
        for key in keys:
            cells = summary([[run[key] for run in runs if key in run] for _, runs in columns])
            print("  " + key.ljust(width) + "".join(cell.ljust(28) for cell in cells))

        def tick(runs):
            return statistics.median(run["CPU per tick, main thread (ms)"] for run in runs)
        mine = tick(columns[0][1])
        if against and tick(columns[1][1]) > 0:
            ratios = [a["CPU per tick, main thread (ms)"] / b["CPU per tick, main thread (ms)"]
                      for a, b in zip(columns[0][1], columns[1][1])]
            print(f"\nMain-thread CPU per tick over the other build's: {mine / tick(columns[1][1]):.2f}"
                  f" (repeats {min(ratios):.2f}-{max(ratios):.2f})")
        if tick(columns[-1][1]) > 0:
            print(f"Main-thread CPU per tick over the floor's: {mine / tick(columns[-1][1]):.2f}")
        run_slow(program, display, preload)
    finally:
        stop_x_server(server)


if __name__ == "__main__":
    main()
