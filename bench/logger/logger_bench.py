#!/usr/bin/env python3
"""pellomir-log as a user starts it, on the simulated boards.

  logger_bench.py PELLOMIR_LOG [seconds]

Logs for the given time (default 60 s) at the default 100 ms period with the
stand-in's trace on, then prints the rows, the scan intervals and the drift of
the last scan from the 100 ms grid anchored on the first, and the program's CPU
share and peak RSS. Passes or fails nothing.
"""
import os, subprocess, sys, tempfile

PERIOD_NS = 100_000_000


def pct(values, share):
    values = sorted(values)
    return values[min(len(values) - 1, int(share * len(values)))] if values else 0.0


def main():
    program = sys.argv[1]
    seconds = float(sys.argv[2]) if len(sys.argv) > 2 else 60.0
    with tempfile.TemporaryDirectory() as folder:
        trace = os.path.join(folder, "trace.txt")
        env = dict(os.environ, TARVIX_SIM_TRACE=trace)
        env.pop("TARVIX_SIM_CONFIG", None)
        child = subprocess.Popen([program, "-d", f"{seconds}s", "-o", "Log.csv"], cwd=folder, env=env,
                                 stderr=subprocess.DEVNULL)
        # wait4 gives the CPU and peak RSS of this child alone.
        _, status, usage = os.wait4(child.pid, 0)
        child.returncode = os.waitstatus_to_exitcode(status)
        scans = [int(line.split()[0]) for line in open(trace) if " ADC_GetImmediateScanV " in line]
        rows = sum(1 for _ in open(os.path.join(folder, "Log.csv"), newline="")) - 1

    intervals = [(b - a) / 1e6 for a, b in zip(scans, scans[1:])]
    # Anchored on the first scan: where the last one stands from its place on the grid.
    drift_ms = ((scans[-1] - scans[0]) - (len(scans) - 1) * PERIOD_NS) / 1e6 if scans else 0.0
    cpu = usage.ru_utime + usage.ru_stime
    print(f"exit status            {child.returncode}")
    print(f"run                    {seconds:.0f} s at 100 ms")
    print(f"rows / scans           {rows} / {len(scans)} (a row every 100 ms: {int(seconds * 10)})")
    if intervals:
        print(f"interval p50 / p99     {pct(intervals, 0.5):.2f} / {pct(intervals, 0.99):.2f} ms")
        print(f"interval min / max     {min(intervals):.2f} / {max(intervals):.2f} ms")
    print(f"drift of the last scan {drift_ms:+.2f} ms")
    print(f"CPU                    {cpu:.2f} s, {100 * cpu / seconds:.2f} % of a core")
    print(f"peak RSS               {usage.ru_maxrss / 1024:.1f} MiB")


if __name__ == "__main__":
    main()
