#!/usr/bin/env python3
"""pellomir-view on long logs and under fast rows, as a user starts it.

  viewer_bench.py BUILD_DIR [seconds] [--no-callgrind] [--no-week]

BUILD_DIR holds bin/pellomir-view, bench/viewer/bench_viewer_open and
bench/libbench_paint_trace.so (the bench preset's build-bench). Prints:

1. opening a day's log (864,000 rows), a week's (6,048,000 rows) and the
   week's again with its side file of row times (three columns, as
   `pellomir-log -t` writes it), all made by bench_viewer_open's generator in
   a temporary folder: instructions per
   row under callgrind of the window opening the log (offscreen, counted from
   the window's construction until it holds every row; the toolkit's own start
   is left out) beside the floor, a bare from_chars parser of the same rows
   into preallocated columns of floats, in the same run; then the real program
   on the offscreen platform: time until it holds the whole log, peak RSS per
   row;
2. the real program on an X server of its own (Xvfb) while rows are appended
   one write per row at 10, 100 and 1000 rows a second for the given time
   (default 20 s each): its CPU and the X server's, frames a second and the
   time from a row's write to the first frame after it (frames counted by the
   preloaded libbench_paint_trace.so, which notes each image sent to the X
   server); and on the day's log on Xvfb, the time to the first frame and to
   the whole log read;
3. the real program on Xvfb on the week's log with its side file, the whole
   run against the time of day: the time from a wheel notch, a key (zoom,
   pan), a step of a drag and a cursor placed with its key, sent through the
   X server by xdotool, to the first frame after it. Each time counts from
   before xdotool starts, so it holds xdotool's own start, printed beside.

Passes or fails nothing.
"""
import os, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb import start_x_server, stop_x_server, xdo  # noqa: E402

DAY = 864_000
WEEK = 7 * DAY
HEADER = '"Row#","Ch0","Ch1","Ch2","Ch3","Ch4","Ch5","Ch6","Ch7","Ch8","Ch9","ChA","ChB","ChC","ChD","ChE","ChF"\r\n'


def row_text(number):
    return f"{number}" + "".join(f", {((number * (c + 1)) % 2000 - 1000) / 100:.4f}" for c in range(16)) + "\r\n"


def cpu_seconds(pid):
    """The scheduler's own account of a process, all threads, in seconds."""
    total = 0
    folder = f"/proc/{pid}/task"
    for task in os.listdir(folder):
        try:
            with open(f"{folder}/{task}/schedstat") as stat:
                total += int(stat.read().split()[0])
        except (FileNotFoundError, ProcessLookupError):
            pass
    return total / 1e9


def status_kib(pid, field):
    with open(f"/proc/{pid}/status") as status:
        for line in status:
            if line.startswith(field + ":"):
                return int(line.split()[1])
    return -1


def until_idle(pid, began, quiet=1.0, limit=300):
    """Waits until the process used no CPU for `quiet` seconds; the time from
    `began` to the last moment it was busy."""
    last = cpu_seconds(pid)
    busy_until = time.monotonic()
    while time.monotonic() - busy_until < quiet and time.monotonic() - began < limit:
        time.sleep(0.05)
        now = cpu_seconds(pid)
        if now - last > 0.02:
            busy_until = time.monotonic()
        last = now
    return busy_until - began


def callgrind_instructions(command, folder, name):
    out = os.path.join(folder, f"callgrind.{name}")
    subprocess.run(["valgrind", "--tool=callgrind", "--instr-atstart=no", f"--callgrind-out-file={out}"] + command,
                   check=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    with open(out) as counts:
        for line in counts:
            if line.startswith("totals:"):
                return int(line.split()[1])
    raise SystemExit(f"no totals in {out}")


def frames_of(trace, gap_ns=3_000_000):
    """The frames sent to the X server: a frame's images (the plot's strip, the
    readout) go out within a few milliseconds of each other."""
    if not os.path.exists(trace):
        return []
    with open(trace) as lines:
        images = [int(l.split()[0]) for l in lines if "map" not in l]
    frames = []
    for t in images:
        if not frames or t - last > gap_ns:
            frames.append(t)
        last = t
    return frames


def open_figures(build, folder, callgrind, week):
    opener = os.path.join(build, "bench", "viewer", "bench_viewer_open")
    viewer = os.path.join(build, "bin", "pellomir-view")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_LOGGING_RULES="qt.qpa.*=false;*.warning=false")
    runs = [("day", DAY, False)] + ([("week", WEEK, False), ("week", WEEK, True)] if week else [])
    for name, rows, times in runs:
        log = os.path.join(folder, f"{name}.csv")
        if times:
            subprocess.run([opener, "generate-times", log, str(rows)], check=True)
            print(f"-- the same with its side file of times (three columns):"
                  f" {os.path.getsize(log + '.times') / 1e6:.0f} MB")
        else:
            subprocess.run([opener, "generate", log, str(rows)], check=True)
            print(f"-- a {name}'s log: {rows} rows, {os.path.getsize(log) / 1e6:.0f} MB")
        extra = ["times"] if times else []
        if callgrind:
            floor = callgrind_instructions([opener, "floor", log, str(rows)] + extra, folder, f"floor.{name}")
            opened = callgrind_instructions([opener, "open", log, str(rows)] + extra, folder, f"open.{name}")
            print(f"harness, callgrind: open {opened / rows:7.0f} instructions a row, floor {floor / rows:7.0f}:"
                  f" {opened / floor:.2f} x the floor")
        began = time.monotonic()
        child = subprocess.Popen([viewer, log], env=env, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        read = until_idle(child.pid, began)
        peak = status_kib(child.pid, "VmHWM")
        child.terminate()
        child.wait()
        print(f"program, offscreen: whole log read {read:6.2f} s, peak RSS {peak / 1024:6.1f} MiB,"
              f" {peak * 1024 / rows:5.1f} bytes a row")


def x11_env(display, trace, preload):
    env = dict(os.environ, DISPLAY=display, QT_QPA_PLATFORM="xcb", PELLOMIR_PAINT_TRACE=trace, LD_PRELOAD=preload)
    env["QT_LOGGING_RULES"] = "qt.qpa.*=false;*.warning=false"
    return env


def first_frame_figures(build, folder, display, preload):
    log = os.path.join(folder, "day.csv")
    if not os.path.exists(log):
        return
    trace = os.path.join(folder, "open-paint.txt")
    began_ns = time.monotonic_ns()
    began = time.monotonic()
    child = subprocess.Popen([os.path.join(build, "bin", "pellomir-view"), log], env=x11_env(display, trace, preload),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    read = until_idle(child.pid, began)
    child.terminate()
    child.wait()
    frames = frames_of(trace)
    first = (frames[0] - began_ns) / 1e9 if frames else float("nan")
    print(f"program, Xvfb, a day's log: first frame {first:5.2f} s, whole log read {read:5.2f} s")


def navigation_figures(build, folder, display, preload):
    log = os.path.join(folder, "week.csv")
    if not os.path.exists(log + ".times"):
        return
    trace = os.path.join(folder, "navigation-paint.txt")
    began = time.monotonic()
    child = subprocess.Popen([os.path.join(build, "bin", "pellomir-view"), "-w", "-x", "clock", log],
                             env=x11_env(display, trace, preload), stdout=subprocess.DEVNULL,
                             stderr=subprocess.DEVNULL)
    try:
        until_idle(child.pid, began)
        window = xdo(display, "search", "--sync", "--pid", str(child.pid), "--name", " - pellomir-view$").split()[0]
        xdo(display, "windowfocus", "--sync", window)
        geometry = dict(line.strip().split(": ", 1) for line in
                        xdo(display, "getwindowgeometry", window).splitlines()[1:])
        left, top = (int(v) for v in geometry["Position"].split()[0].split(","))
        width, height = (int(v) for v in geometry["Geometry"].split("x"))
        x, y = left + width // 3, top + height // 3
        xdo(display, "mousemove", "--sync", str(x), str(y))
        xdo(display, "click", "1")  # focus to the plot; the cursor it places goes with Escape
        xdo(display, "key", "Escape")

        def timed(*action):
            time.sleep(0.4)  # past the previous frame and any frame it asked for
            pressed = time.monotonic_ns()
            xdo(display, *action)
            time.sleep(0.4)
            after = [f for f in frames_of(trace) if f > pressed]
            return (after[0] - pressed) / 1e6 if after else float("nan")

        spawn = []
        for _ in range(5):
            t = time.monotonic_ns()
            xdo(display, "getmouselocation")
            spawn.append((time.monotonic_ns() - t) / 1e6)
        results = {
            "wheel notch in": [timed("click", "4") for _ in range(8)],
            "wheel notch out": [timed("click", "5") for _ in range(4)],
            "key + (zoom in)": [timed("key", "plus") for _ in range(3)],
            "key Right (pan)": [timed("key", "Right") for _ in range(5)],
            "key - (zoom out)": [timed("key", "minus") for _ in range(3)],
        }
        xdo(display, "mousedown", "1")
        results["drag step, 20 px"] = [timed("mousemove", str(x + 20 * (i + 1)), str(y)) for i in range(6)]
        xdo(display, "mouseup", "1")
        cursors = []
        for i in range(6):
            xdo(display, "mousemove", "--sync", str(x + 40 * i), str(y))
            cursors.append(timed("key", "1" if i % 2 == 0 else "2"))
        results["cursor placed or moved (key 1 or 2)"] = cursors
        print(f"program, Xvfb, the week's log with its times, the whole run against the time of day;"
              f" xdotool's own start {min(spawn):.1f}-{max(spawn):.1f} ms is inside each figure:")
        for what, lags in results.items():
            done = sorted(v for v in lags if v == v)
            if done:
                print(f"  {what:38s} event to frame {done[0]:6.1f} ms median {done[len(done) // 2]:6.1f}"
                      f" max {done[-1]:6.1f} ({len(done)} of {len(lags)} drew)")
            else:
                print(f"  {what:38s} no frame after it")
    finally:
        child.terminate()
        child.wait()


def rate_figures(build, folder, display, server, preload, seconds):
    log = os.path.join(folder, "Log.csv")
    with open(log, "w", newline="") as out:
        out.write(HEADER)
        for number in range(600):
            out.write(row_text(number))
    trace = os.path.join(folder, "paint.txt")
    child = subprocess.Popen([os.path.join(build, "bin", "pellomir-view"), log], env=x11_env(display, trace, preload),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    time.sleep(3)
    number = 600
    results = []
    with open(log, "a", newline="") as out:
        for rate in (10, 100, 1000):
            writes = []
            cpu_before, server_before = cpu_seconds(child.pid), cpu_seconds(server.pid)
            began = time.monotonic()
            due = 0
            while time.monotonic() - began < seconds:
                now = time.monotonic()
                while due <= (now - began) * rate:
                    out.write(row_text(number))
                    out.flush()
                    writes.append(time.monotonic_ns())
                    number += 1
                    due += 1
                time.sleep(max(0.0, began + due / rate - time.monotonic()))
            span = time.monotonic() - began
            time.sleep(0.3)  # the last rows' frame
            cpu = (cpu_seconds(child.pid) - cpu_before) / span
            xcpu = (cpu_seconds(server.pid) - server_before) / span
            frames = [f for f in frames_of(trace) if writes[0] <= f <= writes[-1] + 300_000_000]
            lags, fi = [], 0
            for w in writes:
                while fi < len(frames) and frames[fi] < w:
                    fi += 1
                if fi < len(frames):
                    lags.append((frames[fi] - w) / 1e6)
            lags.sort()
            p99 = lags[min(len(lags) - 1, int(0.99 * len(lags)))] if lags else float("nan")
            results.append(cpu)
            print(f"program, Xvfb, {rate:4d} rows/s: {100 * cpu:5.2f} % of a core, X server {100 * xcpu:5.2f} %,"
                  f" {len(frames) / span:5.1f} frames/s, row to frame p99 {p99:5.1f} ms,"
                  f" max {max(lags) if lags else float('nan'):5.1f} ms ({len(writes)} rows)")
    child.terminate()
    child.wait()
    print(f"CPU at 100 rows/s over CPU at 10 rows/s: {results[1] / results[0]:.2f}")


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    build = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 20.0
    preload = os.path.join(build, "bench", "libbench_paint_trace.so")
    with tempfile.TemporaryDirectory() as folder:
        open_figures(build, folder, "--no-callgrind" not in sys.argv, "--no-week" not in sys.argv)
        server, display = start_x_server("1280x800x24")
        try:
            first_frame_figures(build, folder, display, preload)
            navigation_figures(build, folder, display, preload)
            rate_figures(build, folder, display, server, preload, seconds)
        finally:
            stop_x_server(server)


if __name__ == "__main__":
    main()
