#!/usr/bin/env python3
"""Many rigs into one store: RIGS real pellomir-log processes on the
simulated boards at 10 rows/s each (-p 100ms), started as a user starts them,
send to one throw-away PostgreSQL 15 server for SECONDS; beside them one
logger with the store and one without, whose grids are compared.

    bench/store/many_rigs.py build/bin/pellomir-log [RIGS [SECONDS [EVERY]]]

Prints rows a second taken, the lag of each rig's last stored row, the
server's CPU, bytes a row on disk and the two grids. Figures depend on the
machine and on what else it runs; they pass or fail nothing."""
import importlib.util
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time

here = os.path.dirname(os.path.abspath(__file__))
found = importlib.util.spec_from_file_location(
    "store_test", os.path.join(here, "..", "..", "tests", "store", "store-test.py"))
store_test = importlib.util.module_from_spec(found)
found.loader.exec_module(store_test)

PROGRAM = os.path.abspath(sys.argv[1])
RIGS = int(sys.argv[2]) if len(sys.argv) > 2 else 100
SECONDS = float(sys.argv[3]) if len(sys.argv) > 3 else 60
EVERY = sys.argv[4] if len(sys.argv) > 4 else "1s"
store_test.PROGRAM = PROGRAM


def server_cpu_seconds(pid):
    """User and system time of the server and its backends, from /proc."""
    total = 0
    pids = [pid]
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        pids += [int(p) for p in f.read().split()]
    for p in pids:
        try:
            with open("/proc/%d/stat" % p) as f:
                fields = f.read().rsplit(")", 1)[1].split()
            total += int(fields[11]) + int(fields[12]) + int(fields[13]) + int(fields[14])
        except FileNotFoundError:
            pass
    return total / os.sysconf("SC_CLK_TCK")


def resident_kb(pids):
    """Memory of the processes, in kB: each one's own pages and its share of
    the pages it shares (PSS), so libraries and the server's shared buffers
    count once in the sum."""
    total = 0
    for p in pids:
        try:
            with open("/proc/%d/smaps_rollup" % p) as f:
                total += next(int(l.split()[1]) for l in f if l.startswith("Pss:"))
        except (FileNotFoundError, StopIteration):
            pass
    return total


def server_pids(pid):
    with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
        return [pid] + [int(p) for p in f.read().split()]


def main():
    folder = tempfile.mkdtemp(prefix="pellomir-store-bench-")
    server = store_test.Server(folder)
    pgpass = os.path.join(folder, "pgpass")
    with open(pgpass, "w") as f:
        f.write("127.0.0.1:%d:*:pellomir:%s\n" % (server.port, store_test.PASSWORD))
    os.chmod(pgpass, 0o600)
    loggers = []
    try:
        server.start()
        server.sql("alter system set max_connections = %d" % (RIGS + 50))
        server.kill()
        server.start()
        server.sql("select 1")
        subprocess.run([PROGRAM, "--store", server.url(), "--store-init"], check=True,
                       env=dict(os.environ, PGPASSFILE=pgpass), stdout=subprocess.DEVNULL)
        for rig in range(RIGS):
            loggers.append(store_test.Logger(folder, "rig%d" % rig, ["--store", server.url(), "--store-every", EVERY,
                                                                      "--rig", "rig%d" % rig, "-p", "100ms", "-q"],
                                             pgpass))
        watched = store_test.Logger(folder, "watched", ["--store", server.url(), "--store-every", EVERY,
                                                        "--store-wait", "60s", "-p", "100ms"], pgpass)
        alone = store_test.Logger(folder, "alone", ["-p", "100ms"], pgpass)
        time.sleep(SECONDS / 4)  # past the start of every rig
        stored0, cpu0, t0 = int(server.sql("select count(*) from pellomir_rows")), \
            server_cpu_seconds(server.process.pid), time.monotonic()
        time.sleep(SECONDS * 3 / 4)
        stored1, cpu1, t1 = int(server.sql("select count(*) from pellomir_rows")), \
            server_cpu_seconds(server.process.pid), time.monotonic()
        rigs_kb = resident_kb([logger.process.pid for logger in loggers])
        server_kb = resident_kb(server_pids(server.process.pid))
        descriptors = len(os.listdir("/proc/%d/fd" % loggers[0].process.pid)) if loggers else 0
        lag = server.sql("select round(extract(epoch from max(now() - latest))::numeric, 2), "
                         "round(extract(epoch from percentile_cont(0.5) within group (order by now() - latest))"
                         "::numeric, 2) from (select max(utc) as latest from pellomir_rows group by run_id) as last")
        for logger in loggers + [watched, alone]:
            logger.process.send_signal(signal.SIGTERM)
        for logger in loggers + [watched, alone]:
            logger.process.wait(timeout=300)
        size = server.sql("select pg_total_relation_size('pellomir_rows'), count(*) from pellomir_rows").split("|")
        worst, median = lag.strip().split("|")
        print("rigs: %d at 10 rows/s, --store-every %s, %.0f s measured (harness: real loggers, one server here)"
              % (RIGS, EVERY, t1 - t0))
        print("rows a second taken: %.0f (offered: %d)" % ((stored1 - stored0) / (t1 - t0), RIGS * 10))
        print("lag of a rig's last stored row: median %s s, worst %s s" % (median, worst))
        print("server CPU: %.2f cores" % ((cpu1 - cpu0) / (t1 - t0)))
        print("bytes a row on disk, table and key: %.0f" % (int(size[0]) / max(int(size[1]), 1)))
        print("memory (PSS): rigs %.0f MB (%.1f MB each, %d descriptors each), server %.0f MB"
              % (rigs_kb / 1024, rigs_kb / 1024 / max(RIGS, 1), descriptors, server_kb / 1024))
        for logger in (watched, alone):
            summary = [line for line in logger.stderr().splitlines() if " rows in " in line]
            print("%s: %s" % ("with the store   " if logger is watched else "without the store",
                              re.sub(r"^pellomir-log: ", "", summary[-1] if summary else "no summary")))
    finally:
        for logger in loggers:
            if logger.process.poll() is None:
                logger.process.kill()
        server.kill()
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    main()
