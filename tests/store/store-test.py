#!/usr/bin/env python3
"""pellomir-log --store against a throw-away PostgreSQL server started here as
a child process (as nobody when run as root), on a Unix socket and a loopback
port, and stopped at the end whatever happened. Every case compares the
store's rows with the log's."""
import math
import re
import os
import shutil
import signal
import socket
import subprocess
import sys
import tempfile
import time

PROGRAM = os.path.abspath(sys.argv[1])
BIN = "/usr/lib/postgresql/15/bin"
PASSWORD = "rig-secret-7"
HUNG = 120  # seconds after which a wait counts as hung


def wait_for(what, condition, limit=HUNG):
    end = time.monotonic() + limit
    while time.monotonic() < end:
        value = condition()
        if value:
            return value
        time.sleep(0.05)
    raise AssertionError("hung waiting for " + what)


def as_server_user(command):
    if os.geteuid() != 0:
        return command
    return ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups", "--reset-env", "--"] + command


class Server:
    def __init__(self, folder):
        self.folder = folder
        self.data = os.path.join(folder, "data")
        self.sockets = os.path.join(folder, "sockets")
        os.makedirs(self.sockets)
        pwfile = os.path.join(folder, "pw")
        with open(pwfile, "w") as f:
            f.write(PASSWORD + "\n")
        if os.geteuid() == 0:
            os.chmod(folder, 0o755)
            shutil.chown(self.sockets, "nobody", "nogroup")
            shutil.chown(pwfile, "nobody", "nogroup")
            os.makedirs(self.data)
            shutil.chown(self.data, "nobody", "nogroup")
        subprocess.run(as_server_user([BIN + "/initdb", "-D", self.data, "-U", "pellomir", "--pwfile=" + pwfile,
                                       "--auth-local=trust", "--auth-host=scram-sha-256", "--no-locale",
                                       "--no-sync"]), check=True, stdout=subprocess.DEVNULL)
        with socket.socket() as s:
            s.bind(("127.0.0.1", 0))
            self.port = s.getsockname()[1]
        self.process = None
        self.make_certificates()

    def make_certificates(self):
        """The lab's authority and the server's certificate from it (for
        127.0.0.1 and localhost), and another authority."""
        tls = os.path.join(self.folder, "tls")
        os.makedirs(tls)
        def run(*args):
            subprocess.run(["openssl"] + list(args), check=True, cwd=tls, capture_output=True)
        for ca in ("lab-ca", "other-ca"):
            run("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", ca + ".key", "-out", ca + ".crt",
                "-days", "2", "-subj", "/CN=" + ca)
        run("req", "-newkey", "rsa:2048", "-nodes", "-keyout", "server.key", "-out", "server.csr",
            "-subj", "/CN=localhost")
        with open(os.path.join(tls, "names"), "w") as f:
            f.write("subjectAltName=IP:127.0.0.1,DNS:localhost\n")
        run("x509", "-req", "-in", "server.csr", "-CA", "lab-ca.crt", "-CAkey", "lab-ca.key", "-CAcreateserial",
            "-out", "server.crt", "-days", "2", "-extfile", "names")
        os.chmod(os.path.join(tls, "server.key"), 0o600)
        if os.geteuid() == 0:
            shutil.chown(os.path.join(tls, "server.key"), "nobody", "nogroup")
        self.tls = tls

    def start(self):
        def started():
            if self.process is None or self.process.poll() is not None:
                # A killed server's backends may still hold its memory a moment.
                self.process = subprocess.Popen(
                    as_server_user([BIN + "/postgres", "-D", self.data, "-k", self.sockets, "-p", str(self.port),
                                    "-c", "listen_addresses=127.0.0.1", "-c", "fsync=off", "-c", "ssl=on",
                                    "-c", "ssl_cert_file=" + os.path.join(self.tls, "server.crt"),
                                    "-c", "ssl_key_file=" + os.path.join(self.tls, "server.key")]),
                    stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, start_new_session=True)
            return subprocess.run(["psql", "-h", self.sockets, "-p", str(self.port), "-U", "pellomir", "-d",
                                   "postgres", "-Atc", "select 1"], capture_output=True).returncode == 0
        wait_for("the server to start", started)

    def signal(self, number):
        # Each backend is a session of its own: the postmaster's children are
        # signalled one by one.
        pid = self.process.pid
        with open("/proc/%d/task/%d/children" % (pid, pid)) as f:
            children = [int(child) for child in f.read().split()]
        for target in [pid] + children:
            try:
                os.kill(target, number)
            except ProcessLookupError:
                pass

    def kill(self):
        if self.process and self.process.poll() is None:
            self.signal(signal.SIGCONT)
            self.signal(signal.SIGKILL)
            self.process.wait()
        self.process = None

    def sql(self, statement, database="postgres"):
        return subprocess.run(["psql", "-h", self.sockets, "-p", str(self.port), "-U", "pellomir", "-d", database,
                               "-v", "ON_ERROR_STOP=1", "-Atc", statement], capture_output=True, text=True,
                              check=True).stdout

    def url(self, database="postgres", tls="sslmode=disable"):
        return "postgresql://pellomir@127.0.0.1:%d/%s?%s" % (self.port, database, tls)


class Logger:
    def __init__(self, folder, name, args, pgpass):
        self.log = os.path.join(folder, name + ".csv")
        self.errors = os.path.join(folder, name + ".err")
        env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG", "PG"))}
        env.update(LC_ALL="C", PGPASSFILE=pgpass)
        with open(self.errors, "w") as err:
            self.process = subprocess.Popen([PROGRAM, "-o", self.log, "-p", "20ms"] + args, env=env,
                                            stdout=subprocess.DEVNULL, stderr=err)

    def stderr(self):
        with open(self.errors) as f:
            return f.read()

    def rows(self):
        try:
            with open(self.log) as f:
                return max(sum(1 for _ in f) - 1, 0)
        except FileNotFoundError:
            return 0

    def stop(self):
        self.process.send_signal(signal.SIGTERM)
        return self.process.wait(timeout=HUNG)


def log_rows(path):
    with open(path, newline="") as f:
        lines = f.read().split("\r\n")
    assert lines[-1] == "", "the log ends inside a row"
    rows = []
    for line in lines[1:-1]:
        fields = line.split(", ")
        assert len(fields) == 17, line
        rows.append((int(fields[0]), [float(v.replace("Inf", "inf").replace(",", ".")) for v in fields[1:]]))
    assert [r for r, _ in rows] == list(range(len(rows))), "the log's row numbers have a gap"
    return rows


def store_rows(server, log):
    text = server.sql("select r.row_number, " + ", ".join("r.ch%d" % c for c in range(16)) +
                      " from pellomir_rows r join pellomir_runs u using (run_id) where u.log_name = '%s' "
                      "order by r.row_number" % log)
    return [(int(f[0]), [float(v) for v in f[1:]]) for f in (line.split("|") for line in text.split("\n") if line)]


def check_store_equals_log(server, logger, killed=False, times=True):
    """The store's rows of the log are the log's, once each. A logger killed
    between a row and its time line leaves that row without a time."""
    log = logger if isinstance(logger, str) else logger.log
    logged = log_rows(log)
    if times:
        with open(log + ".times", newline="") as f:
            lines = f.read().split("\r\n")[1:-1]
        numbers = [int(t.split(",")[0]) for t in lines]
        if killed:
            assert len(logged) - 1 <= len(numbers) <= len(logged), (len(numbers), len(logged))
        assert numbers == list(range(len(numbers))) and len(numbers) >= len(logged) - killed, \
            "the side file lacks rows"
        timed = int(server.sql("select count(utc) from pellomir_rows r join pellomir_runs u using (run_id) "
                               "where u.log_name = '%s'" % log))
        assert timed == len(numbers), "rows with a time: %d, side file lines %d" % (timed, len(numbers))
    stored = store_rows(server, log)
    assert len(logged) > 0
    assert [r for r, _ in stored] == [r for r, _ in logged], \
        "store rows %d, log rows %d" % (len(stored), len(logged))
    for (row, want), (_, got) in zip(logged, stored):
        for w, g in zip(want, got):
            same = (math.isnan(w) and math.isnan(g)) or w == g or abs(w - g) <= 5e-5 + 1e-6 * abs(w)
            assert same, "row %d: log %r, store %r" % (row, want, got)
    distinct = server.sql("select count(distinct (run_id, row_number)) = count(*) from pellomir_rows")
    assert distinct.strip() == "t"
    return len(logged)


def summary_of(text):
    """Missed grid points and the worst lateness in ms, from a run's summary."""
    line = [l for l in text.splitlines() if " rows in " in l][-1]
    missed = int(re.search(r"; (\d+) grid points? missed", line).group(1)) if "missed" in line else 0
    late = re.search(r"latest scan (\d+) ms late", line)
    return missed, int(late.group(1)) if late else 0


def write_window_log(path, rows, first_value=0.0, separator=","):
    """A log as the window writes it: its header, then rows in the user's
    decimal separator (here a comma), with NaN and infinities among them."""
    with open(path, "w", newline="") as f:
        f.write('"Row#","Ch0","Ch1","Ch2","Ch3","Ch4","Ch5","Ch6","Ch7","Ch8","Ch9","ChA","ChB","ChC","ChD","ChE",'
                '"ChF"\r\n')
        for row in range(rows):
            values = []
            for channel in range(16):
                if channel == 3 and row % 7 == 0:
                    values.append("NaN")
                elif channel == 4 and row % 11 == 0:
                    values.append("-Inf" if row % 2 else "Inf")
                else:
                    values.append(("%.4f" % (first_value + row * 0.0123 - channel * 0.5)).replace(".", separator))
            f.write("%d, %s\r\n" % (row, ", ".join(values)))


def resend(log, url, pgpass, *args):
    env = {k: v for k, v in os.environ.items() if not k.startswith(("LC_", "LANG", "PG"))}
    env.update(LC_ALL="C", PGPASSFILE=pgpass)
    return subprocess.run([PROGRAM, "--resend", log, "--store", url] + list(args), env=env, capture_output=True,
                          text=True, timeout=HUNG)


def count_in_store(server, log):
    return int(server.sql("select count(*) from pellomir_rows r join pellomir_runs u using (run_id) "
                          "where u.log_name = '%s'" % log))


def in_own_network():
    """As root the whole test runs in a network namespace of its own, with
    only its loopback, so a cut link touches nothing else on the machine."""
    if os.geteuid() != 0 or os.environ.get("PELLOMIR_STORE_NETNS") == "1":
        return None
    env = dict(os.environ, PELLOMIR_STORE_NETNS="1")
    return subprocess.run(["unshare", "-n", "-m", "--", "sh", "-c", 'ip link set lo up && exec "$@"', "sh",
                           sys.executable] + sys.argv, env=env).returncode


def cut_link(port, cut):
    """Drops every TCP packet to or from the server's port, both ways."""
    if cut:
        for command in ("add table inet pellomir_cut",
                        "add chain inet pellomir_cut out { type filter hook output priority 0 ; }",
                        "add rule inet pellomir_cut out tcp dport %d drop" % port,
                        "add rule inet pellomir_cut out tcp sport %d drop" % port):
            subprocess.run(["nft"] + command.split(), check=True)
    else:
        subprocess.run(["nft", "delete table inet pellomir_cut"], check=True)


def main():
    folder = tempfile.mkdtemp(prefix="pellomir-store-")
    server = Server(folder)
    pgpass = os.path.join(folder, "pgpass")
    with open(pgpass, "w") as f:
        f.write("127.0.0.1:%d:*:pellomir:%s\n" % (server.port, PASSWORD))
    os.chmod(pgpass, 0o600)
    wrong = os.path.join(folder, "wrong-pgpass")
    with open(wrong, "w") as f:
        f.write("127.0.0.1:%d:*:pellomir:not-it\n" % server.port)
    os.chmod(wrong, 0o600)
    failures = 0
    try:
        server.start()
        server.sql("create database empty")

        def case(name, body):
            nonlocal failures
            began = time.monotonic()
            try:
                body()
                print("PASS %s (%.1f s)" % (name, time.monotonic() - began))
            except Exception as error:  # report every case, then fail
                failures += 1
                print("FAIL", name, "-", repr(error))

        def init():
            env = dict(os.environ, PGPASSFILE=pgpass)
            for _ in range(2):  # twice: it is idempotent
                done = subprocess.run([PROGRAM, "--store", server.url(), "--store-init"], env=env,
                                      capture_output=True, text=True)
                assert done.returncode == 0, done.stderr
        case("--store-init creates the tables, twice", init)

        def plain_run():
            logger = Logger(folder, "plain", ["--store", server.url(), "-n", "150", "--store-every", "100ms"], pgpass)
            assert logger.process.wait(timeout=HUNG) == 0, logger.stderr()
            assert check_store_equals_log(server, logger) == 150
            assert "the store holds all 150 rows (no TLS)" in logger.stderr(), logger.stderr()
            assert "away" not in logger.stderr()
        case("a run's rows in the store equal the log's", plain_run)

        def refused(name, url, env_pgpass, status, words):
            def body():
                kept = os.path.join(folder, name + ".csv")
                with open(kept, "w") as f:
                    f.write("kept\n")
                env = dict(os.environ, PGPASSFILE=env_pgpass)
                done = subprocess.run([PROGRAM, "--store", url, "-o", kept, "--overwrite", "-n", "5"], env=env,
                                      capture_output=True, text=True, timeout=HUNG)
                assert done.returncode == status, (done.returncode, done.stderr)
                assert words in done.stderr, done.stderr
                with open(kept) as f:
                    assert f.read() == "kept\n", "the log was touched"
                assert not os.path.exists(kept + ".times")
            case(name, body)

        def insert_and_select_only():
            # The grants docs/store.md gives a rig.
            server.sql("create role rigs nologin; grant connect on database postgres to rigs; "
                       "grant usage on schema public to rigs; "
                       "grant select, insert on pellomir_runs, pellomir_rows to rigs; "
                       "create role rig7 login password '%s' in role rigs" % PASSWORD)
            rig = os.path.join(folder, "rig-pgpass")
            with open(rig, "w") as f:
                f.write("127.0.0.1:%d:*:rig7:%s\n" % (server.port, PASSWORD))
            os.chmod(rig, 0o600)
            url = "postgresql://rig7@127.0.0.1:%d/postgres" % server.port
            logger = Logger(folder, "rig7", ["--store", url, "--rig", "bench 7", "-n", "40"], rig)
            assert logger.process.wait(timeout=HUNG) == 0, logger.stderr()
            assert check_store_equals_log(server, logger) == 40
            assert server.sql("select rig from pellomir_runs where log_name = '%s'" % logger.log) == "bench 7\n"
        case("a rig with insert and select alone", insert_and_select_only)

        def verified():
            url = server.url(tls="sslmode=verify-full&sslrootcert=" + os.path.join(server.tls, "lab-ca.crt"))
            logger = Logger(folder, "verified", ["--store", url, "-n", "30"], pgpass)
            assert logger.process.wait(timeout=HUNG) == 0, logger.stderr()
            assert check_store_equals_log(server, logger) == 30
            assert "the store holds all 30 rows (TLS, the server's certificate and name verified)" in logger.stderr()
        case("TLS with verify-full", verified)

        refused("a certificate from another authority refuses the start",
                server.url(tls="sslmode=verify-full&sslrootcert=" + os.path.join(server.tls, "other-ca.crt")),
                pgpass, 5, "certificate verify failed")
        refused("a wrong password refuses the start", server.url(), wrong, 5, "password authentication failed")
        refused("a missing database refuses the start", server.url("nosuch"), pgpass, 5, "does not exist")
        refused("a database without the tables refuses the start", server.url("empty"), pgpass, 5, "--store-init")
        refused("a password in the URL is refused", "postgresql://pellomir:%s@127.0.0.1:%d/postgres" %
                (PASSWORD, server.port), pgpass, 2, "~/.pgpass")

        def outage(name, label, fault, mend, before_start=False):
            def body():
                if before_start:
                    fault()
                logger = Logger(folder, label, ["--store", server.url(), "--store-every", "100ms",
                                                "--store-wait", "60s"], pgpass)
                # The same logger without the store, beside it on the same machine.
                beside = Logger(folder, label + "-beside", [], pgpass)
                faulted = time.monotonic()
                try:
                    if not before_start:
                        wait_for("rows in the store", lambda: count_in_store(server, logger.log) > 20)
                        faulted = time.monotonic()
                        fault()
                    wait_for("the outage said", lambda: "the store is away" in logger.stderr())
                    at_fault = logger.rows()
                    wait_for("rows during the outage", lambda: logger.rows() > at_fault + 30)
                finally:
                    outage_ms = (time.monotonic() - faulted) * 1000
                    mend()
                wait_for("the return said", lambda: "the store is back" in logger.stderr())
                back = logger.rows()
                wait_for("rows after the return", lambda: count_in_store(server, logger.log) > back)
                status = logger.stop()
                assert status == 0, (status, logger.stderr())
                assert beside.stop() == 0, beside.stderr()
                # A scan loop that waited on the store would show a scan late
                # by the outage, which the machine's load alone does not explain.
                _, late = summary_of(logger.stderr())
                _, late_beside = summary_of(beside.stderr())
                assert late < outage_ms or late <= late_beside, (late, late_beside, outage_ms)
                check_store_equals_log(server, logger)
                err = logger.stderr()
                assert err.count("the store is away") == 1 and err.count("the store is back") == 1, err
                assert "the store holds all" in err, err
            case(name, body)

        outage("the server killed and restarted mid-run", "killed", server.kill, server.start)
        # Only the batch's own deadline can end a batch a stopped server never answers.
        outage("the server stopped (SIGSTOP) mid-run", "stopped", lambda: server.signal(signal.SIGSTOP),
               lambda: server.signal(signal.SIGCONT))
        outage("the server down at the start", "down", server.kill, server.start, before_start=True)
        if os.environ.get("PELLOMIR_STORE_NETNS") == "1":
            # Keepalives, tcp_user_timeout and the batch's deadline end the batch.
            outage("the link cut both ways mid-run", "cut", lambda: cut_link(server.port, True),
                   lambda: cut_link(server.port, False))
        else:
            print("NOTE the link cut needs root for its network namespace; not run")

        def never_back():
            server.kill()
            try:
                logger = Logger(folder, "never", ["--store", server.url(), "-n", "20", "--store-wait", "0"], pgpass)
                assert logger.process.wait(timeout=HUNG) == 6, logger.stderr()
                assert len(log_rows(logger.log)) == 20
                assert "lacks" in logger.stderr(), logger.stderr()
            finally:
                server.start()
        case("a store that never comes back: status 6, the log whole", never_back)

        def killed_then_resent():
            logger = Logger(folder, "killedrun", ["--store", server.url(), "--store-every", "100ms"], pgpass)
            try:
                wait_for("rows in the store", lambda: count_in_store(server, logger.log) > 20)
                # Its own sender sends a log a run still holds.
                live = resend(logger.log, server.url(), pgpass)
                assert live.returncode == 1 and "still logging" in live.stderr, live.stderr
                server.kill()
                wait_for("the outage said", lambda: "the store is away" in logger.stderr())
                at_fault = logger.rows()
                wait_for("rows during the outage", lambda: logger.rows() > at_fault + 30)
                logger.process.kill()
                logger.process.wait()
            finally:
                server.start()
            before = count_in_store(server, logger.log)
            assert 0 < before < len(log_rows(logger.log))
            with open(logger.log, "rb") as f:
                log_bytes = f.read()
            done = resend(logger.log, server.url(), pgpass)
            assert done.returncode == 0, done.stderr
            total = check_store_equals_log(server, logger.log, killed=True)
            assert "%d rows, %d sent now; the store holds all %d rows (no TLS)" % (total, total - before, total) \
                in done.stderr, done.stderr
            # The logger's own run, not one of the resend's.
            assert server.sql("select count(*) from pellomir_runs where log_name = '%s'" % logger.log) == "1\n"
            again = resend(logger.log, server.url(), pgpass)
            assert again.returncode == 0 and "%d rows, 0 sent now" % total in again.stderr, again.stderr
            assert check_store_equals_log(server, logger.log, killed=True) == total
            with open(logger.log, "rb") as f:
                assert f.read() == log_bytes, "the resend changed the log"
        case("the logger killed during an outage, then --resend fills the store, twice", killed_then_resent)

        def window_log():
            log = os.path.join(folder, "window.csv")
            write_window_log(log, 130)
            done = resend(log, server.url(), pgpass, "--rig", "window 3")
            assert done.returncode == 0, done.stderr
            assert check_store_equals_log(server, log, times=False) == 130
            entry = server.sql("select rig, board is null, started is null, split_part is null from pellomir_runs "
                               "where log_name = '%s'" % log)
            assert entry == "window 3|t|t|t\n", entry
            assert "130 rows, 130 sent now; the store holds all 130 rows" in done.stderr, done.stderr
            again = resend(log, server.url(), pgpass, "--rig", "window 3")
            assert again.returncode == 0 and "130 rows, 0 sent now" in again.stderr, again.stderr
            # The window went on logging: only the new rows go.
            write_window_log(log, 170)
            more = resend(log, server.url(), pgpass, "--rig", "window 3", "-q")
            assert more.returncode == 0 and more.stderr == "", more.stderr
            assert check_store_equals_log(server, log, times=False) == 170
            # A new Go replaced the log: its rows are another run's, and the first run keeps its own.
            with open(log + ".store") as f:
                first_run = [l.split("=")[1].strip() for l in f if l.startswith("run_id=")][0]
            write_window_log(log, 40, first_value=1.0)
            other = resend(log, server.url(), pgpass, "--rig", "window 3")
            assert other.returncode == 0 and "a run of their own" in other.stderr, other.stderr
            runs = server.sql("select run_id, (select count(*) from pellomir_rows r where r.run_id = u.run_id) "
                              "from pellomir_runs u where log_name = '%s' order by 2" % log).split()
            assert len(runs) == 2 and runs[1] == first_run + "|170", runs
        case("a window's log resent: its rows once, more rows later, a replaced log a run of its own", window_log)

        def two_senders():
            # Three batches' worth, so the two overlap.
            log = os.path.join(folder, "shared.csv")
            write_window_log(log, 45000)
            first = subprocess.Popen([PROGRAM, "--resend", log, "--store", server.url()], stderr=subprocess.PIPE,
                                     text=True, env=dict(os.environ, PGPASSFILE=pgpass))
            second = subprocess.Popen([PROGRAM, "--resend", log, "--store", server.url()], stderr=subprocess.PIPE,
                                      text=True, env=dict(os.environ, PGPASSFILE=pgpass))
            outputs = [p.communicate(timeout=HUNG)[1] for p in (first, second)]
            assert first.returncode == 0 and second.returncode == 0, outputs
            if not any("another sender" in o for o in outputs):
                print("NOTE the two resends did not overlap this time")
            assert all("the store holds all 45000 rows" in o for o in outputs), outputs
            assert check_store_equals_log(server, log, times=False) == 45000
            assert server.sql("select count(*) from pellomir_runs where log_name = '%s'" % log) == "1\n"
        case("two senders of one run: the key refuses the second, nothing doubled", two_senders)

        def split_run():
            base = os.path.join(folder, "split.csv")
            logger = subprocess.run([PROGRAM, "-o", base, "-p", "20ms", "--split", "1s", "-d", "3500ms", "--store",
                                     server.url(), "--store-every", "100ms"], capture_output=True, text=True,
                                    env=dict(os.environ, PGPASSFILE=pgpass), timeout=HUNG)
            assert logger.returncode == 0, logger.stderr
            parts = sorted(os.path.join(folder, n) for n in os.listdir(folder)
                           if n.startswith("split-") and n.endswith(".csv"))
            assert len(parts) >= 3, parts
            total = sum(check_store_equals_log(server, part) for part in parts)
            assert "the store holds all %d rows" % total in logger.stderr, logger.stderr
            entries = server.sql("select count(distinct split_run), count(*), array_agg(split_part order by "
                                 "split_part) from pellomir_runs where log_name like '%s%%'"
                                 % os.path.join(folder, "split-"))
            assert entries.startswith("1|%d|" % len(parts)), entries
        case("--split with --store: one run, its parts", split_run)

        if os.environ.get("PELLOMIR_STORE_NETNS") == "1":
            def disk_full():
                # The rows' table on a tiny filesystem of its own, filled up.
                tiny = os.path.join(folder, "tiny")
                os.makedirs(tiny)
                subprocess.run(["mount", "-t", "tmpfs", "-o", "size=4m", "tmpfs", tiny], check=True)
                try:
                    shutil.chown(tiny, "nobody", "nogroup")
                    server.sql("create database full_disk")
                    init = subprocess.run([PROGRAM, "--store", server.url("full_disk"), "--store-init"],
                                          env=dict(os.environ, PGPASSFILE=pgpass), capture_output=True, text=True)
                    assert init.returncode == 0, init.stderr
                    server.sql("create tablespace tiny location '%s'" % tiny)
                    server.sql("alter table pellomir_rows set tablespace tiny; "
                               "create table filler (x text) tablespace tiny", "full_disk")
                    logger = Logger(folder, "full", ["--store", server.url("full_disk"), "--store-every", "100ms",
                                                     "--store-wait", "60s"], pgpass)
                    wait_for("rows in the store", lambda: int(server.sql(
                        "select count(*) from pellomir_rows", "full_disk")) > 20)
                    try:
                        server.sql("insert into filler select (select string_agg(md5(random()::text || g), '') "
                                   "from generate_series(1, 30) g where s > 0) from generate_series(1, 100000) s",
                                   "full_disk")
                    except subprocess.CalledProcessError as error:
                        assert "No space left on device" in error.stderr, error.stderr
                    else:
                        raise AssertionError("the tiny filesystem took it all")
                    wait_for("the outage said", lambda: "the store is away" in logger.stderr())
                    at_fault = logger.rows()
                    wait_for("rows while the disk is full", lambda: logger.rows() > at_fault + 30)
                    server.sql("drop table filler", "full_disk")
                    wait_for("the return said", lambda: "the store is back" in logger.stderr())
                    assert logger.stop() == 0, logger.stderr()
                    stored = int(server.sql("select count(*) from pellomir_rows", "full_disk"))
                    assert stored == len(log_rows(logger.log)), (stored, len(log_rows(logger.log)))
                    distinct = server.sql("select count(distinct row_number) from pellomir_rows", "full_disk")
                    assert int(distinct) == stored
                    assert "the store holds all %d rows" % stored in logger.stderr(), logger.stderr()
                finally:
                    server.sql("drop database if exists full_disk")
                    server.sql("drop tablespace if exists tiny")
                    subprocess.run(["umount", tiny])
            case("the server's disk full, then room again", disk_full)
        else:
            print("NOTE the server's full disk needs root for a filesystem of its own; not run")
    finally:
        server.kill()
        shutil.rmtree(folder, ignore_errors=True)
    print("store: %d failed" % failures)
    return 1 if failures else 0


if __name__ == "__main__":
    status = in_own_network()
    sys.exit(main() if status is None else status)
