#!/usr/bin/env python3
"""pellomir-view on long logs and under fast rows, as a user starts it.

  viewer_bench.py BUILD_DIR [seconds] [--no-callgrind] [--no-week] [--read-only]
                  [--repeats N] [--no-four-weeks | --four-weeks-only]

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
   before xdotool starts, so it holds xdotool's own start, printed beside;
4. the whole read of a day's, a week's and four weeks' log (10 rows a second,
   no side file; `--read-only` runs this alone), each the best of N runs
   (default 3) on the hot file: `cat` of it to /dev/null, the floor parser on
   one core, the viewer's own read without a window (bench_viewer_open read)
   on one thread and on the machine's cores, the real program offscreen until
   idle (time from exec, peak RSS, bytes a row) and its first frame on Xvfb;
   beside them `data.table::fread` and pandas `read_csv` where installed
   (Debian 12: installed with apt-get when run as root, otherwise skipped),
   timed inside their own process after its start, peak RSS of the process.
   A size is skipped when the disk or the memory cannot hold it.

Passes or fails nothing.
"""
import os, shutil, subprocess, sys, tempfile, time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), ".."))
from xvfb import start_x_server, stop_x_server, xdo  # noqa: E402

DAY = 864_000
WEEK = 7 * DAY
HEADER = '"Row#","Ch0","Ch1","Ch2","Ch3","Ch4","Ch5","Ch6","Ch7","Ch8","Ch9","ChA","ChB","ChC","ChD","ChE","ChF"\r\n'


def row_text(number):
    return f"{number}" + "".join(f", {((number * (c + 1)) % 2000 - 1000) / 100:.4f}" for c in range(16)) + "\r\n"


def point_at_plot(display, pid):
    """Focuses the viewer window of `pid` and moves the pointer over its plot, a third of the way
    across and down; gives where the pointer is."""
    window = xdo(display, "search", "--sync", "--pid", str(pid), "--name", " - pellomir-view$").split()[0]
    xdo(display, "windowfocus", "--sync", window)
    geometry = dict(line.strip().split(": ", 1) for line in
                    xdo(display, "getwindowgeometry", window).splitlines()[1:])
    left, top = (int(v) for v in geometry["Position"].split()[0].split(","))
    width, height = (int(v) for v in geometry["Geometry"].split("x"))
    x, y = left + width // 3, top + height // 3
    xdo(display, "mousemove", "--sync", str(x), str(y))
    return x, y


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


def bytes_read(pid):
    with open(f"/proc/{pid}/io") as io:
        for line in io:
            if line.startswith("rchar:"):
                return int(line.split()[1])
    return 0


def until_read(pid, began, size, quiet=0.5, limit=600):
    """Waits until the process has read `size` bytes and then used less than
    4 % of a core for `quiet` seconds; the time from `began` to the last
    moment it was busy. Unlike a threshold of CPU alone, it holds on a
    machine so loaded that the program gets a small share of a core."""
    while bytes_read(pid) < size and time.monotonic() - began < limit:
        time.sleep(0.01)
    last = cpu_seconds(pid)
    busy_until = time.monotonic()
    while time.monotonic() - busy_until < quiet and time.monotonic() - began < limit:
        time.sleep(0.05)
        now = cpu_seconds(pid)
        if now - last > 0.002:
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
        x, y = point_at_plot(display, child.pid)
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


PANDAS_PYTHON = "/usr/bin/python3" if os.path.exists("/usr/bin/python3") else sys.executable
FREAD = ("suppressMessages(library(data.table)); a <- commandArgs(TRUE)[1];"
         " t <- system.time(d <- fread(a, showProgress = FALSE));"
         " cat(nrow(d), t[['elapsed']], getDTthreads(), '\\n')")
PANDAS = ("import sys, time, pandas; t = time.monotonic(); d = pandas.read_csv(sys.argv[1]);"
          " print(len(d), time.monotonic() - t)")


def have_alternatives():
    """Whether fread and pandas can run; on Debian 12, as root, installs them."""
    def present():
        r = subprocess.run(["Rscript", "-e", "library(data.table)"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL).returncode == 0 if shutil.which("Rscript") else False
        p = subprocess.run([PANDAS_PYTHON, "-c", "import pandas"], stdout=subprocess.DEVNULL,
                           stderr=subprocess.DEVNULL).returncode == 0
        return r, p
    r, p = present()
    if r and p:
        return r, p
    try:
        with open("/etc/debian_version") as version:
            debian12 = version.read().startswith("12")
    except OSError:
        debian12 = False
    if debian12 and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "r-cran-data.table", "python3-pandas"],
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        r, p = present()
    if not r:
        print("data.table::fread skipped: r-cran-data.table is not installed (Debian 12: apt-get install it)")
    if not p:
        print("pandas skipped: python3-pandas is not installed (Debian 12: apt-get install it)")
    return r, p


def timed_child(command, env=None):
    """Runs a command to its end; its standard output, wall time and peak RSS in KiB."""
    began = time.monotonic()
    child = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, text=True)
    out = child.stdout.read()
    _, status, usage = os.wait4(child.pid, 0)
    child.returncode = os.waitstatus_to_exitcode(status)
    if child.returncode != 0:
        raise SystemExit(f"{command[0]} failed: {out}")
    return out, time.monotonic() - began, usage.ru_maxrss


def seconds_in(text):
    """The figure before " s" in a harness's line."""
    words = [w.rstrip(",") for w in text.split()]
    return float(words[words.index("s") - 1])


def mem_available_kib():
    with open("/proc/meminfo") as info:
        for line in info:
            if line.startswith("MemAvailable:"):
                return int(line.split()[1])
    return 0


def first_frame(build, log, display, preload, folder):
    """The real program on Xvfb: seconds from exec to its first frame."""
    trace = os.path.join(folder, "read-paint.txt")
    if os.path.exists(trace):
        os.remove(trace)
    began_ns = time.monotonic_ns()
    child = subprocess.Popen([os.path.join(build, "bin", "pellomir-view"), log], env=x11_env(display, trace, preload),
                             stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    frames = []
    while not frames and time.monotonic_ns() - began_ns < 120e9:
        time.sleep(0.02)
        frames = frames_of(trace)
    child.terminate()
    child.wait()
    return (frames[0] - began_ns) / 1e9 if frames else float("nan")


def read_figures(build, folder, repeats, sizes):
    opener = os.path.join(build, "bench", "viewer", "bench_viewer_open")
    viewer = os.path.join(build, "bin", "pellomir-view")
    preload = os.path.join(build, "bench", "libbench_paint_trace.so")
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen", QT_LOGGING_RULES="qt.qpa.*=false;*.warning=false")
    cores = len(os.sched_getaffinity(0))
    fread, pandas = have_alternatives()
    print(f"-- the whole read, best of {repeats}, on {cores} cores (load average now"
          f" {os.getloadavg()[0]:.1f})")
    server, display = start_x_server("1280x800x24")
    try:
        for name, rows in [s for s in [("a day", DAY), ("a week", WEEK), ("four weeks", 4 * WEEK)] if s[0] in sizes]:
            need = rows * 150
            if shutil.disk_usage(folder).free < 2 * need:
                print(f"{name}: skipped, {need / 1e9:.1f} GB do not fit twice on the disk")
                continue
            if mem_available_kib() * 1024 < 3 * rows * 72:
                print(f"{name}: skipped, the memory cannot hold the rows three times over")
                continue
            log = os.path.join(folder, "read.csv")
            subprocess.run([opener, "generate", log, str(rows)], check=True)
            size = os.path.getsize(log)
            subprocess.run(["cat", log], stdout=subprocess.DEVNULL, check=True)  # hot
            best = {}

            def keep(key, value):
                best[key] = min(best.get(key, value), value)

            for _ in range(repeats):
                keep("cat", cat_seconds(log))
                keep("floor", seconds_in(timed_child([opener, "floor", log, str(rows)])[0]))
                keep("one", seconds_in(timed_child([opener, "read", log, str(rows), "1"])[0]))
                keep("all", seconds_in(timed_child([opener, "read", log, str(rows), str(cores)])[0]))
                began = time.monotonic()
                child = subprocess.Popen([viewer, log], env=env, stdout=subprocess.DEVNULL,
                                         stderr=subprocess.DEVNULL)
                keep("program", until_read(child.pid, began, size))
                keep("rss", status_kib(child.pid, "VmHWM"))
                child.terminate()
                child.wait()
                keep("frame", first_frame(build, log, display, preload, folder))
            print(f"{name}: {rows} rows, {size / 1e6:.0f} MB")
            print(f"  cat {best['cat']:.3f} s; floor parser, one core {best['floor']:.3f} s")
            print(f"  harness, viewer's read into its columns, no window: one thread {best['one']:.3f} s,"
                  f" {cores} threads {best['all']:.3f} s ({best['all'] / best['cat']:.2f} x cat,"
                  f" {best['one'] / best['all']:.2f} x faster than one thread)")
            print(f"  program, offscreen, exec to whole log read {best['program']:.3f} s:"
                  f" {best['program'] / best['cat']:.2f} x cat, {best['program'] / best['floor']:.2f} x the floor;"
                  f" peak RSS {best['rss'] / 1024:.0f} MiB, {best['rss'] * 1024 / rows:.1f} bytes a row;"
                  f" first frame on Xvfb {best['frame']:.3f} s")
            alternatives = []
            if fread:
                alternatives.append(("fread", ["Rscript", "-e", FREAD, log]))
            if pandas and rows <= WEEK:
                alternatives.append(("pandas read_csv", [PANDAS_PYTHON, "-c", PANDAS, log]))
            for label, command in alternatives:
                runs = [timed_child(command) for _ in range(repeats)]
                inner = min(float(out.split()[1]) for out, _, _ in runs)
                whole = min(t for _, t, _ in runs)
                peak = min(kib for _, _, kib in runs)
                print(f"  {label}: {inner:.3f} s inside its process ({whole:.3f} s with its start),"
                      f" {inner / best['cat']:.2f} x cat, peak RSS {peak / 1024:.0f} MiB")
            os.remove(log)
    finally:
        stop_x_server(server)


def cat_seconds(log):
    began = time.monotonic()
    subprocess.run(["cat", log], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - began


def main():
    argv = sys.argv[1:]
    repeats = 3
    if "--repeats" in argv:
        at = argv.index("--repeats")
        repeats = int(argv[at + 1])
        del argv[at:at + 2]
    args = [a for a in argv if not a.startswith("--")]
    build = os.path.abspath(args[0])
    seconds = float(args[1]) if len(args) > 1 else 20.0
    preload = os.path.join(build, "bench", "libbench_paint_trace.so")
    with tempfile.TemporaryDirectory() as folder:
        if "--read-only" not in sys.argv:
            open_figures(build, folder, "--no-callgrind" not in sys.argv, "--no-week" not in sys.argv)
            server, display = start_x_server("1280x800x24")
            try:
                first_frame_figures(build, folder, display, preload)
                navigation_figures(build, folder, display, preload)
                rate_figures(build, folder, display, server, preload, seconds)
            finally:
                stop_x_server(server)
            for leftover in os.listdir(folder):
                os.remove(os.path.join(folder, leftover))
        sizes = ["a day", "a week", "four weeks"]
        if "--no-four-weeks" in sys.argv:
            sizes.remove("four weeks")
        if "--four-weeks-only" in sys.argv:
            sizes = ["four weeks"]
        read_figures(build, folder, repeats, sizes)


if __name__ == "__main__":
    main()
