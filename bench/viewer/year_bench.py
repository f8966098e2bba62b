#!/usr/bin/env python3
"""pellomir-view on a day's, a week's, four weeks' and a year's log with their
side files of row times, as a user starts it.

  year_bench.py BUILD_DIR [--sizes day,week,four-weeks,year] [--repeats N]
                [--guard-gib G] [--no-navigation] [--cached]

BUILD_DIR holds bin/pellomir-view and, under bench/, bench_viewer_year,
viewer/bench_viewer_open and libbench_paint_trace.so (the bench preset's
build-bench).

The logs run at 10 rows a second from 2026-01-01T00:00Z (a year: 315,360,000
rows, 46 GB, and a side file of 16 GB in the three columns `pellomir-log -t`
writes); their values are waves from a block of 65,536 rows that repeats,
their row numbers and times run on. `bench_viewer_year serve` computes each
byte from its offset in a read-only file system of its own (libfuse3; on
Debian 12, as root, fuse3 and libfuse3-dev are installed and the bench rebuilt
if missing), so the year needs no disk; the shorter logs are also written to
a temporary folder, byte for byte the same (compared before use), and read
from there. Every read through the mount is computed as it comes (the kernel
keeps none of it unless --cached), so `cat` through the mount against `cat`
of the real file is the mount's own cost.

For each log, each figure the best of N runs (default 3, the year 1) with
the load average beside it: `cat` of the log and its side file to /dev/null,
hot, of the real file and through the mount; the floor parser on one core
(bench_viewer_open floor, both files) where the memory holds its columns;
the program offscreen from exec until it has read both files and been idle
for half a second, its peak RSS and bytes a row; its first frame on an Xvfb
of its own (the preloaded paint trace). For the week and the year, on Xvfb
with a span of a minute: Ctrl+G, a row number or a time of day typed, and
the time from Enter to the first frame after it and to the last frame of
what it set off; then a wheel notch (in) over the plot, the same. Each time
counts from before xdotool starts, so it holds xdotool's own start. Once a
run the plot is saved after a go-to (Ctrl+S, the name it offers), whose name
tells the rows on show.

No size is run that the machine cannot hold: a real file needs twice its
size free on the disk, the floor its columns in half the free memory; every
run of the program is watched and stopped once its RSS passes G GiB
(default 8), reported as "stopped at N rows" (as far as the mount
served the log from its start). Passes or fails nothing.
"""
import os, shutil, signal, subprocess, sys, tempfile, threading, time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from viewer_bench import (cpu_seconds, point_at_plot, status_kib, bytes_read, frames_of,  # noqa: E402
                          x11_env, seconds_in, timed_child, mem_available_kib)
from xvfb import start_x_server, stop_x_server, xdo  # noqa: E402

DAY = 864_000
SIZES = {"day": DAY, "week": 7 * DAY, "four-weeks": 28 * DAY, "year": 365 * DAY}
OFFSCREEN = {"QT_QPA_PLATFORM": "offscreen", "QT_LOGGING_RULES": "qt.qpa.*=false;*.warning=false"}


def load():
    return f"load {os.getloadavg()[0]:.1f}"


def debian12():
    try:
        with open("/etc/debian_version") as version:
            return version.read().startswith("12")
    except OSError:
        return False


def year_tool(build):
    return os.path.join(build, "bench", "viewer", "bench_viewer_year")


def can_serve(build):
    """Whether the logs can be served: libfuse3 in the build, /dev/fuse, and
    on Debian 12 as root the packages installed and the bench rebuilt."""
    tool = year_tool(build)
    if subprocess.run([tool, "can-serve"], stderr=subprocess.DEVNULL).returncode != 0:
        if os.geteuid() == 0 and debian12():
            print("installing fuse3 and libfuse3-dev, and building bench_viewer_year with them")
            subprocess.run(["apt-get", "install", "-y", "--no-install-recommends", "fuse3", "libfuse3-dev"],
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
            subprocess.run(["cmake", build], stdout=subprocess.DEVNULL)
            subprocess.run(["cmake", "--build", build, "--target", "bench_viewer_year"], stdout=subprocess.DEVNULL)
        if subprocess.run([tool, "can-serve"], stderr=subprocess.DEVNULL).returncode != 0:
            print("the year skipped: bench_viewer_year is built without libfuse3"
                  " (Debian 12: apt-get install fuse3 libfuse3-dev, then build it again)")
            return False
    if not os.path.exists("/dev/fuse") or not shutil.which("fusermount3"):
        print("the year skipped: no /dev/fuse or no fusermount3 here (package fuse3)")
        return False
    return True


class Mount:
    """The logs served by bench_viewer_year in a folder of their own."""

    def __init__(self, build, folder, cached):
        self.folder = folder
        os.makedirs(folder)
        command = [year_tool(build), "serve", folder] + (["--cached"] if cached else [])
        self.server = subprocess.Popen(command, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        began = time.monotonic()
        while not os.path.ismount(folder):
            if self.server.poll() is not None or time.monotonic() - began > 10:
                self.close()
                raise RuntimeError(f"the file system of logs did not mount on {folder}")
            time.sleep(0.02)

    def path(self, name):
        return os.path.join(self.folder, f"{name}.csv")

    def served(self, name):
        """Bytes read so far of a log, and how far the furthest descriptor
        open on it now has read through from its start."""
        with open(os.path.join(self.folder, ".served")) as lines:
            for line in lines:
                words = line.split()
                if words and words[0] == f"{name}.csv":
                    return int(words[1]), int(words[2])
        return 0, 0

    def close(self):
        if os.path.ismount(self.folder):
            if subprocess.run(["fusermount3", "-u", self.folder], stderr=subprocess.DEVNULL).returncode != 0:
                # Still open somewhere: gone from the tree now, freed when closed.
                subprocess.run(["fusermount3", "-u", "-z", self.folder], stderr=subprocess.DEVNULL)
        try:
            self.server.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.server.terminate()
            self.server.wait()


def check_year(build, path, rows):
    """Lines around each change of digit count, a block's edge and the end,
    read through the mount, are whole rows in order: the offsets the viewer
    will seek to."""
    def offset(row):
        return int(subprocess.run([year_tool(build), "offset", "year", str(row)], stdout=subprocess.PIPE,
                                  text=True, check=True).stdout)
    places = [0] + [max(0, offset(10 ** k) - 3000) for k in range(1, len(str(rows)))]
    places += [offset(65_536 * 1000) - 3000, os.path.getsize(path) - 6000]
    with open(path, "rb") as log:
        for at in places:
            log.seek(at)
            lines = [line for line in log.read(8192).split(b"\r\n")[1:-1] if not line.startswith(b'"')]
            numbers = [int(line.split(b",")[0]) for line in lines]
            fields = {len(line.split(b",")) for line in lines}
            if numbers != list(range(numbers[0], numbers[0] + len(numbers))) or fields != {17}:
                raise SystemExit(f"{path}: the lines near byte {at} are not whole rows in order")
        if numbers[-1] != rows - 1:
            raise SystemExit(f"{path}: the last row is {numbers[-1]}, not {rows - 1}")


class Guard(threading.Thread):
    """Stops a process once its RSS passes a limit."""

    def __init__(self, child, limit_kib, before_kill):
        super().__init__(daemon=True)
        self.child, self.limit, self.tripped, self.done = child, limit_kib, 0, False
        self.before_kill, self.noted = before_kill, None
        self.start()

    def run(self):
        while not self.done and self.child.poll() is None:
            try:
                rss = status_kib(self.child.pid, "VmRSS")
            except (FileNotFoundError, ProcessLookupError):
                return
            if rss > self.limit:
                self.noted = self.before_kill()
                self.tripped_at = time.monotonic()
                self.tripped = rss
                os.kill(self.child.pid, signal.SIGKILL)
                return
            time.sleep(0.02)

    def stop(self):
        self.done = True


class Viewer:
    """pellomir-view on a log, watched by a guard on its memory."""

    def __init__(self, build, args, env, guard_kib, mount=None, name=None, cwd=None):
        self.began_ns = time.monotonic_ns()
        self.began = time.monotonic()
        self.child = subprocess.Popen([os.path.join(build, "bin", "pellomir-view")] + args,
                                      env=dict(os.environ, TZ="UTC", **env), cwd=cwd,
                                      stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        # Where the log's read stands when the guard stops it, while the
        # program still holds the log open.
        self.guard = Guard(self.child, guard_kib, lambda: mount.served(name)[1] if mount else None)

    def stopped(self):
        return self.guard.tripped != 0

    def until_read(self, size, quiet=0.5, limit=1800):
        """Seconds from exec until it has read `size` bytes and then used
        under 4 % of a core for `quiet` seconds; None if the guard stopped it."""
        self.short = None
        try:
            cpu, checked = cpu_seconds(self.child.pid), time.monotonic()
            idle_since = checked
            while bytes_read(self.child.pid) < size and time.monotonic() - self.began < limit:
                if self.stopped():
                    return None
                time.sleep(0.01)
                # A program that never reads all of both files, under 4 % of
                # a core for 5 s, is taken as done, and says how far it read.
                if time.monotonic() - checked < 0.5:
                    continue
                now = cpu_seconds(self.child.pid)
                if now - cpu > 0.04 * (time.monotonic() - checked):
                    idle_since = time.monotonic()
                cpu, checked = now, time.monotonic()
                if time.monotonic() - idle_since > 5:
                    self.short = bytes_read(self.child.pid)
                    return None if self.stopped() else idle_since - self.began
            last = cpu_seconds(self.child.pid)
            busy_until = time.monotonic()
            while time.monotonic() - busy_until < quiet and time.monotonic() - self.began < limit:
                time.sleep(0.05)
                now = cpu_seconds(self.child.pid)
                if now - last > 0.002:
                    busy_until = time.monotonic()
                last = now
        except (FileNotFoundError, ProcessLookupError, PermissionError):
            return None
        return None if self.stopped() else busy_until - self.began

    def peak_kib(self):
        try:
            return status_kib(self.child.pid, "VmHWM")
        except (FileNotFoundError, ProcessLookupError):
            return self.guard.tripped

    def close(self):
        self.guard.stop()
        if self.child.poll() is None:
            self.child.terminate()
        self.child.wait()


def stop_note(viewer, build, name):
    """What the guard stopped: rows reached, as far as the mount served the log."""
    rows = "an unknown count of"
    if viewer.guard.noted is not None:
        rows = subprocess.run([year_tool(build), "rows", name, str(viewer.guard.noted)], stdout=subprocess.PIPE,
                              text=True).stdout.strip()
        rows = f"{int(rows):,}"
    return (f"stopped at {rows} rows, {viewer.guard.tripped / 1048576:.2f} GiB (the guard's limit),"
            f" {viewer.guard.tripped_at - viewer.began:.1f} s from exec ({load()})")


def cat_seconds(*paths):
    began = time.monotonic()
    subprocess.run(["cat", *paths], stdout=subprocess.DEVNULL, check=True)
    return time.monotonic() - began


def best_of(repeats, measure):
    """The least of `repeats` runs, with the load average at it."""
    best = None
    for _ in range(repeats):
        value = measure()
        if value is not None and (best is None or value < best[0]):
            best = (value, os.getloadavg()[0])
    return best


def figure(best, unit="s"):
    return "not measured" if best is None else f"{best[0]:.3f} {unit} (load {best[1]:.1f})"


def first_frame(build, log, display, preload, folder, guard_kib):
    trace = os.path.join(folder, "frame-paint.txt")
    if os.path.exists(trace):
        os.remove(trace)
    viewer = Viewer(build, [log], x11_env(display, trace, preload), guard_kib)
    try:
        frames = []
        while not frames and time.monotonic() - viewer.began < 120 and viewer.child.poll() is None:
            time.sleep(0.01)
            frames = frames_of(trace)
        return (frames[0] - viewer.began_ns) / 1e9 if frames else None
    finally:
        viewer.close()


def navigation(build, name, log, rows, display, preload, folder, guard_kib, mount):
    """Go-to and a wheel notch far from what is on show, on a span of a minute."""
    trace = os.path.join(folder, "navigation-paint.txt")
    if os.path.exists(trace):
        os.remove(trace)
    size = os.path.getsize(log) + os.path.getsize(log + ".times")
    # The plot saved (Ctrl+S, the name it offers) names the rows it shows.
    shots = tempfile.mkdtemp(dir=folder)
    viewer = Viewer(build, ["-x", "clock", "--span", "1min", os.path.abspath(log)], x11_env(display, trace, preload),
                    guard_kib, mount, name.split()[0], shots)
    try:
        read = viewer.until_read(size)
        if read is None:
            print(f"  navigation, {name}: {stop_note(viewer, build, name.split()[0]) if viewer.stopped() else 'no read'}")
            return
        before = mount.served(name.split()[0])[0] if mount else 0
        point_at_plot(display, viewer.child.pid)

        def timed(*action):
            """From before xdotool starts to the first frame after it and to
            the last of the frames it set off: those that follow it each
            within 150 ms of the one before (a second's poll draws too)."""
            time.sleep(0.4)
            pressed = time.monotonic_ns()
            xdo(display, *action)
            last_count, quiet_since = -1, time.monotonic()
            while time.monotonic() - quiet_since < 0.3 and time.monotonic_ns() - pressed < 3e9:
                time.sleep(0.02)
                count = len(frames_of(trace))
                if count != last_count:
                    last_count, quiet_since = count, time.monotonic()
            after = [f for f in frames_of(trace) if f > pressed]
            if not after:
                return None
            chain = after[:1]
            for f in after[1:]:
                if f - chain[-1] > 150_000_000:
                    break
                chain.append(f)
            return (chain[0] - pressed) / 1e6, (chain[-1] - pressed) / 1e6

        # Far from the end on show and from each other, across the run.
        targets = [str(rows * k // 8 + 12_345) for k in range(1, 7, 2)] + ["03:00:00", "12:34:56"]
        goes, notches = [], []
        for target in targets:
            xdo(display, "key", "ctrl+g")
            time.sleep(0.2)
            xdo(display, "type", "--delay", "0", target)
            goes.append(timed("key", "Return"))
            notches.append(timed("click", "4"))
        # What a go-to shows, once: the rows on show, from the saved plot's name.
        xdo(display, "key", "ctrl+g")
        time.sleep(0.2)
        xdo(display, "type", "--delay", "0", targets[0])
        xdo(display, "key", "Return")
        time.sleep(0.5)
        xdo(display, "key", "ctrl+s")
        time.sleep(1.0)
        xdo(display, "key", "Return")
        began = time.monotonic()
        while not os.listdir(shots) and time.monotonic() - began < 5:
            time.sleep(0.1)
        shown = ", ".join(os.listdir(shots)) or "no plot saved"
        if viewer.stopped():
            print(f"  navigation, {name}: {stop_note(viewer, build, name.split()[0])}")
            return
        reread = (mount.served(name.split()[0])[0] - before) / 1e6 if mount else None
        print(f"  navigation, {name}, on Xvfb, a span of a minute, after the whole read ({read:.2f} s from exec),"
              f" targets {', '.join(targets)} ({load()}):")
        for what, lags in (("go-to, Enter to frame", goes), ("wheel notch in after it", notches)):
            done = [v for v in lags if v]
            if not done:
                print(f"    {what:26s} no frame after it")
                continue
            firsts, lasts = sorted(v[0] for v in done), sorted(v[1] for v in done)
            print(f"    {what:26s} first frame {firsts[0]:6.1f} / {firsts[len(firsts) // 2]:6.1f} / {firsts[-1]:6.1f} ms,"
                  f" last frame {lasts[0]:6.1f} / {lasts[len(lasts) // 2]:6.1f} / {lasts[-1]:6.1f} ms"
                  f" (least / median / most, {len(done)} of {len(lags)} drew)")
        print(f"    gone to {targets[0]} again, the plot saved as {shown}")
        if reread is not None:
            print(f"    read again from the log through the mount meanwhile: {reread:.1f} MB")
        print(f"    peak RSS {viewer.peak_kib() / 1024:.0f} MiB")
    finally:
        viewer.close()
        shutil.rmtree(shots, ignore_errors=True)


def one_size(build, name, rows, args, folder, mount, display):
    preload = os.path.join(build, "bench", "libbench_paint_trace.so")
    opener = os.path.join(build, "bench", "viewer", "bench_viewer_open")
    tool = year_tool(build)
    guard_kib = int(args["guard_gib"] * 1048576)
    log_bytes, times_bytes = (int(v) for v in subprocess.run([tool, "size", name], stdout=subprocess.PIPE,
                                                              text=True, check=True).stdout.split())
    size = log_bytes + times_bytes
    repeats = 1 if name == "year" else args["repeats"]
    print(f"-- {name}: {rows:,} rows, the log {log_bytes / 1e6:,.0f} MB, its side file {times_bytes / 1e6:,.0f} MB;"
          f" best of {repeats} ({load()})")
    if mem_available_kib() < guard_kib + 2 * 1048576:
        print(f"  skipped: under {args['guard_gib'] + 2:.0f} GiB of memory free for the program and the rest")
        return
    real = None
    if shutil.disk_usage(folder).free > 2 * size:
        real = os.path.join(folder, f"{name}.csv")
        subprocess.run([tool, "write", name, real], check=True)
        if mount and any(subprocess.run(["cmp", "-s", p, q]).returncode != 0
                         for p, q in ((real, mount.path(name)), (real + ".times", mount.path(name) + ".times"))):
            raise SystemExit(f"{name}: the mount serves other bytes than the file written")
    elif mount:
        print(f"  no real file: {size / 1e9:.0f} GB need twice that free on the disk; read through the mount")
    else:
        print(f"  skipped: {size / 1e9:.0f} GB need twice that free on the disk, and no mount serves it")
        return
    log = real or mount.path(name)
    try:
        if real:
            cat_seconds(real, real + ".times")  # hot
            print(f"  cat of the log and its side file, real file: {figure(best_of(repeats, lambda: cat_seconds(real, real + '.times')))}")
        if mount:
            through = mount.path(name)
            print(f"  cat of the log and its side file, through the mount:"
                  f" {figure(best_of(repeats, lambda: cat_seconds(through, through + '.times')))}")
        if rows * 80 < mem_available_kib() * 1024 // 2:
            floor = best_of(repeats, lambda: seconds_in(timed_child([opener, "floor", log, str(rows), "times"])[0]))
            print(f"  floor parser, one core, both files: {figure(floor)}")
        else:
            print(f"  floor parser skipped: its columns ({rows * 80 / 2 ** 30:.0f} GiB) do not fit in half the free memory")

        stops = []

        def whole_read():
            viewer = Viewer(build, [log], OFFSCREEN, guard_kib, mount if log != real else None, name)
            try:
                took = viewer.until_read(size)
                if took is None:
                    stops.append(stop_note(viewer, build, name))
                    return None
                whole_read.peak = min(getattr(whole_read, "peak", 1 << 62), viewer.peak_kib())
                if viewer.short is not None:
                    stops.append(f"it read {viewer.short / 1e6:,.0f} MB of the {size / 1e6:,.0f} MB")
                return took
            finally:
                viewer.close()

        read = best_of(repeats, whole_read)
        if read:
            peak = whole_read.peak
            print(f"  program, offscreen, exec to both files read and idle: {figure(read)};"
                  f" peak RSS {peak / 1024:,.0f} MiB, {peak * 1024 / rows:.1f} bytes a row"
                  + (f" ({stops[-1]}, then idle for 5 s: timed to its last work)" if stops else ""))
        else:
            print(f"  program, offscreen, whole read: {stops[-1] if stops else 'not measured'}")
        frame = best_of(repeats, lambda: first_frame(build, log, display, preload, folder, guard_kib))
        print(f"  program, first frame on Xvfb from exec: {figure(frame)}")
        if name in ("week", "year") and not args["no_navigation"]:
            if read is None:
                print(f"  navigation, {name}: not run, the whole read was stopped")
            else:
                navigation(build, name, log, rows, display, preload, folder, guard_kib,
                           mount if log != real else None)
                if real and mount:
                    navigation(build, name + " through the mount", mount.path(name), rows, display, preload,
                               folder, guard_kib, mount)
    finally:
        if real:
            for path in (real, real + ".times"):
                os.remove(path)


def main():
    argv = sys.argv[1:]
    args = {"repeats": 3, "guard_gib": 8.0, "sizes": list(SIZES), "no_navigation": False, "cached": False}
    rest = []
    while argv:
        a = argv.pop(0)
        if a == "--repeats":
            args["repeats"] = int(argv.pop(0))
        elif a == "--guard-gib":
            args["guard_gib"] = float(argv.pop(0))
        elif a == "--sizes":
            args["sizes"] = argv.pop(0).split(",")
        elif a == "--no-navigation":
            args["no_navigation"] = True
        elif a == "--cached":
            args["cached"] = True
        else:
            rest.append(a)
    if len(rest) != 1 or any(s not in SIZES for s in args["sizes"]):
        raise SystemExit(__doc__)
    build = os.path.abspath(rest[0])
    # Stopped from outside, the mount and the temporary files still go.
    signal.signal(signal.SIGTERM, lambda *_: sys.exit(1))
    cores = len(os.sched_getaffinity(0))
    print(f"== pellomir-view on a day to a year, {cores} cores, {mem_available_kib() / 1048576:.1f} GiB free,"
          f" guard at {args['guard_gib']:.1f} GiB ({load()})")
    if subprocess.run([year_tool(build), "check"], stdout=subprocess.DEVNULL).returncode != 0:
        raise SystemExit("bench_viewer_year check: the computed lines are not the logger's")
    with tempfile.TemporaryDirectory() as folder:
        mount = None
        try:
            if can_serve(build):
                try:
                    mount = Mount(build, os.path.join(folder, "logs"), args["cached"])
                    check_year(build, mount.path("year"), SIZES["year"])
                    print("logs served " + ("through the page cache" if args["cached"]
                                            else "as read, none kept by the kernel"))
                except RuntimeError as error:
                    print(f"the year skipped: {error}")
            server, display = start_x_server("1280x800x24")
            try:
                for name in args["sizes"]:
                    one_size(build, name, SIZES[name], args, folder, mount, display)
            finally:
                stop_x_server(server)
        finally:
            if mount:
                mount.close()

if __name__ == "__main__":
    main()
