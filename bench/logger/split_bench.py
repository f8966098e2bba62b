#!/usr/bin/env python3
"""What a --split boundary costs pellomir-log at a short period, started as a
user starts it, on the simulated boards.

  split_bench.py PELLOMIR_LOG [seconds] [--period MS] [--dir FOLDER] [--runs N]

Runs the program with -p PERIOD (default 10 ms), --split=1s, -t and the
default --sync=1s for the given time (default 30 s), N times (default 3), in
a folder made in FOLDER (default: the working folder), on that folder's disk:
a tmpfs there makes every open and sync free. From the side files' Elapsed
column it finds the grid point each row stood for and prints, per run, the
grid points missed in all and those that fell in the four points after a
split boundary, and the program's summary line. Passes or fails nothing.

Not counted: what the disk's own queue does to other programs meanwhile.
"""
import argparse, glob, os, re, shutil, subprocess, tempfile

BOUNDARY_SLOTS = 4


def missed_points(times_files, period_us, points_per_part):
    served = set()
    for name in times_files:
        with open(name, newline="") as lines:
            next(lines)
            for line in lines:
                elapsed = line.strip().split(",")[2]
                served.add(round(float(elapsed) * 1e6) // period_us)
    last = max(served)
    missed = [slot for slot in range(last + 1) if slot not in served]
    near = [slot for slot in missed if slot % points_per_part < BOUNDARY_SLOTS]
    return len(missed), len(near), last + 1


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("program")
    parser.add_argument("seconds", nargs="?", type=float, default=30.0)
    parser.add_argument("--period", type=int, default=10, help="ms")
    parser.add_argument("--dir", default=".")
    parser.add_argument("--runs", type=int, default=3)
    args = parser.parse_args()
    args.program = os.path.abspath(args.program)
    period_us = args.period * 1000
    points_per_part = 1_000_000 // period_us
    env = dict(os.environ)
    env.pop("TARVIX_SIM_CONFIG", None)
    print(f"{args.program}: {args.runs} runs of {args.seconds:.0f} s at {args.period} ms, --split=1s -t")
    for run in range(args.runs):
        folder = tempfile.mkdtemp(prefix="split-bench-", dir=args.dir)
        try:
            done = subprocess.run([args.program, "-p", f"{args.period}ms", "--split=1s", "-t", "-d",
                                   f"{args.seconds}s", "-o", "run.csv"], cwd=folder, env=env,
                                  stderr=subprocess.PIPE, text=True)
            summary = done.stderr.strip().splitlines()[-1] if done.stderr.strip() else ""
            times = sorted(glob.glob(os.path.join(folder, "run-*.csv.times")))
            missed, near, points = missed_points(times, period_us, points_per_part)
            print(f"run {run + 1}: status {done.returncode}, {len(times)} files, {points} points, {missed} missed, "
                  f"{near} of them in the {BOUNDARY_SLOTS} points after a boundary")
            print(f"       {re.sub(r'^pellomir-log: ', '', summary)}")
        finally:
            shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
