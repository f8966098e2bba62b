#!/usr/bin/env python3
"""What --sync costs pellomir-log, started as a user starts it, on the simulated boards.

  sync_bench.py PELLOMIR_LOG [seconds] [--dir FOLDER]

At 10 and 100 rows a second (-p 100ms, -p 10ms) with the side file (-t),
runs the program with --sync=off, --sync=1s and --sync at the period, each
twice for the given time (default 20 s): once alone, for its CPU (user and
system, from wait4) and its scan intervals (the stand-in's trace), and once
under strace -T, for the wall time of each fdatasync call. The logs are
written in a folder made in FOLDER (default: the working folder), on that
folder's disk: a tmpfs there makes every sync free. Passes or fails nothing.

Not counted: the kernel's own work for the sync (the file system's journal
thread, the device), which no process's CPU shows; the strace run's calls
are slowed a little by the tracing itself.
"""
import argparse, os, re, shutil, statistics, subprocess, tempfile

SYNC_CALL = re.compile(r"fdatasync\((\d+)<([^>]*)>\)\s+=\s+(-?\d+).*<([0-9.]+)>")


def pct(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))] if values else 0.0


def file_system(folder):
    try:
        out = subprocess.run(["findmnt", "-n", "-o", "FSTYPE,SOURCE", "-T", folder], capture_output=True,
                             text=True, check=True).stdout.split()
        return " on ".join(out)
    except (OSError, subprocess.CalledProcessError):
        return "unknown"


def run_alone(program, period, sync, seconds, folder):
    """CPU seconds, rows and the scan intervals of one run, without tracing."""
    trace = os.path.join(folder, "scans.txt")
    env = dict(os.environ, TARVIX_SIM_TRACE=trace)
    env.pop("TARVIX_SIM_CONFIG", None)
    child = subprocess.Popen([program, "-p", period, f"--sync={sync}", "-t", "-d", f"{seconds}s", "-o", "Log.csv"],
                             cwd=folder, env=env, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(child.pid, 0)
    scans = [int(line.split()[0]) for line in open(trace) if " ADC_GetImmediateScanV " in line]
    rows = sum(1 for _ in open(os.path.join(folder, "Log.csv"), newline="")) - 1
    intervals = [(b - a) / 1e6 for a, b in zip(scans, scans[1:])]
    return os.waitstatus_to_exitcode(status), usage.ru_utime + usage.ru_stime, rows, intervals


def run_traced(program, period, sync, seconds, folder):
    """The wall time in ms of each fdatasync that returned 0, and of those that failed."""
    out = os.path.join(folder, "strace.txt")
    # Only fdatasync stops the program: the other calls run untraced.
    subprocess.run(["strace", "-f", "--seccomp-bpf", "-y", "-T", "-e", "trace=fdatasync", "-o", out, program, "-p",
                    period, f"--sync={sync}", "-t", "-d", f"{seconds}s", "-o", "Log.csv"], cwd=folder,
                   stderr=subprocess.DEVNULL, check=False)
    done, failed = [], 0
    for line in open(out):
        match = SYNC_CALL.search(line)
        if match:
            if match.group(3) == "0":
                done.append(float(match.group(4)) * 1000)
            else:
                failed += 1
    return done, failed


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("seconds", nargs="?", type=float, default=20.0)
    parser.add_argument("--dir", default=os.getcwd())
    args = parser.parse_args()
    program = os.path.abspath(args.program)
    seconds = args.seconds
    strace = shutil.which("strace") is not None

    print(f"folder                 {args.dir} ({file_system(args.dir)})")
    print(f"run                    {seconds:.0f} s each, with the side file (-t)")
    if not strace:
        print("strace is missing: no sync times (scripts/setup.sh test installs it)")
    print()
    print(f"{'rows/s':>6} {'--sync':>7} {'rows':>6} {'CPU %':>6} {'CPU ms/row':>10} {'int p99':>8} {'int max':>8}"
          f" {'syncs':>6} {'sync p50':>8} {'sync p99':>8} {'sync max':>8} {'sync ms/s':>9}")
    for rate, period in ((10, "100ms"), (100, "10ms")):
        for sync in ("off", "1s", period):
            with tempfile.TemporaryDirectory(dir=args.dir) as folder:
                status, cpu, rows, intervals = run_alone(program, period, sync, seconds, folder)
            calls, failed = [], 0
            if strace and sync != "off":
                with tempfile.TemporaryDirectory(dir=args.dir) as folder:
                    calls, failed = run_traced(program, period, sync, seconds, folder)
            line = (f"{rate:>6} {sync:>7} {rows:>6} {100 * cpu / seconds:>6.2f} {1000 * cpu / max(rows, 1):>10.3f}"
                    f" {pct(intervals, 0.99):>8.2f} {max(intervals, default=0):>8.2f}")
            if calls:
                line += (f" {len(calls):>6} {statistics.median(calls):>8.3f} {pct(calls, 0.99):>8.3f}"
                         f" {max(calls):>8.3f} {sum(calls) / seconds:>9.2f}")
            else:
                line += f" {'-':>6} {'-':>8} {'-':>8} {'-':>8} {'-':>9}"
            if status != 0 or failed:
                line += f"  (exit status {status}, {failed} failed syncs)"
            print(line, flush=True)
    print()
    print("int: the interval between scans in ms; sync: the wall time of one fdatasync call in ms (log and side")
    print("file each have their own), and their sum per second of the run; CPU: the program's user and system")
    print("time in the run without strace.")


if __name__ == "__main__":
    main()
