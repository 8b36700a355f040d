#!/usr/bin/env python3
"""The REST server over a shared database (bench/rest/ledger.prw) under wrk:

- the mix: reads of a balance, deposits (RecLock/MsUnlock), plain movements
  (RecLock(.T.) appends) and, in two of the three mixes, 15% transfers (a
  movement appended and two balances moved): inside BEGIN TRANSACTION, or
  the same steps one by one; with every request reading a number of other
  accounts first (--reads; none is the lightest request, 20 one closer to a
  business request's lookups). Answers/s, latency (p50, p99, max) and failed
  answers of each mix; afterwards the totals checked in the database (each
  account's balance against its deposits and movements, the rows against
  the answers counted).
- the append route (one DbAppend, a field, DbCommit), at 1 and 8
  connections, with the main program holding no area and holding one
  (REST_HELD=1): answers/s, p50 and the size of the -wal log after each run.

Every server (one for each build and mix, or each build and area) has a
database of its own; they take turns in a rotating order within each pass,
so a machine busy with other work weighs on each alike. With --baseline an earlier morlac serves beside the current
one.
  bench/rest/ledger.py [--build build] [--baseline OTHER/morlac] [--passes 3]
                       [--seconds 5] [--connections 16] [--accounts 1000]
                       [--reads 0,20] [--only mix|append]"""
import argparse
import os
import re
import shutil
import sqlite3
import statistics
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from run import free_port, spread, wait_port  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
PROGRAM = os.path.join(HERE, "ledger.prw")
SCRIPT = os.path.join(HERE, "ledger.lua")

OTHERS = "saldo:40,deposito:25,registro:20"
MIXES = [("without transfers", OTHERS), ("transfers as steps", OTHERS + ",passos:15"),
         ("transfers in a transaction", OTHERS + ",transfere:15")]


def wrk(port, mix, connections, seconds, cpus, accounts):
    command = ["wrk", "-t%d" % min(connections, 4), "-c%d" % connections, "-d%ds" % seconds, "--timeout", "60s",
               "-s", SCRIPT, "http://127.0.0.1:%d" % port]
    if cpus:
        command = ["taskset", "-c", cpus] + command
    env = dict(os.environ, LEDGER_MIX=mix, LEDGER_ACCOUNTS=str(accounts))
    out = subprocess.run(command, capture_output=True, text=True, check=True, env=env).stdout
    result = {"rate": float(re.search(r"Requests/sec:\s+([\d.]+)", out).group(1)),
              "failed": int(re.search(r"^failed (\d+)", out, re.M).group(1)),
              "answered": {name: int(n) for name, n in re.findall(r"^answered (\w+) (\d+)", out, re.M)}}
    p50, p99, most = re.search(r"^latency p50 (\d+) p99 (\d+) max (\d+)", out, re.M).groups()
    result.update(p50=int(p50) / 1000, p99=int(p99) / 1000, max=int(most) / 1000)
    return result


class Served:
    def __init__(self, name, morlac, folder, cpus, accounts, held=False, reads=0):
        self.name = name
        self.db = os.path.join(folder, "%s.db" % re.sub(r"\W+", "-", name))
        env = dict(os.environ, REST_SETUP="1", REST_ACCOUNTS=str(accounts))
        subprocess.run([morlac, "run", PROGRAM, "--db-path", self.db], env=env, check=True)
        self.port = free_port()
        env = dict(os.environ, REST_PORT=str(self.port), REST_HELD="1" if held else "0", REST_ACCOUNTS=str(accounts),
                   REST_READS=str(reads))
        command = [morlac, "run", PROGRAM, "--db-path", self.db]
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.process = subprocess.Popen(command, env=env)
        wait_port(self.port)

    def log_size(self):
        try:
            return os.path.getsize(self.db + "-wal")
        except FileNotFoundError:  # the last connection to close removes it
            return 0

    def stop(self):
        self.process.terminate()
        self.process.wait()


def totals(db, answered, runs, connections):
    """The database's totals against the answers: each account's balance
    is 1000 plus its deposits and what its movements brought in, less what
    they took; each kind of row numbers at least the answers counted and at
    most that plus the requests wrk left in flight at the end of each run."""
    con = sqlite3.connect(db)
    try:
        moved = {}
        for kind, source, target, rows in con.execute(
                "SELECT E5_TIPO, E5_DE, E5_PARA, COUNT(*) FROM SE5 WHERE E5_TIPO IN ('T', 'P') GROUP BY 1, 2, 3"):
            moved[source] = moved.get(source, 0) - rows
            moved[target] = moved.get(target, 0) + rows
        wrong = [number for number, balance, deposits in
                 con.execute("SELECT R_E_C_N_O_, A1_SALDO, A1_DEPOS FROM SA1")
                 if balance != 1000 + deposits + moved.get(number, 0)]
        stored = {"deposito": con.execute("SELECT SUM(A1_DEPOS) FROM SA1").fetchone()[0] or 0}
        for route, kind in (("registro", "R"), ("transfere", "T"), ("passos", "P")):
            stored[route] = con.execute("SELECT COUNT(*) FROM SE5 WHERE E5_TIPO = ?", (kind,)).fetchone()[0]
    finally:
        con.close()
    counts = ["%s %d stored, %d answered" % (route, stored[route], answered.get(route, 0)) for route in stored]
    in_flight = [route for route in stored
                 if not answered.get(route, 0) <= stored[route] <= answered.get(route, 0) + runs * connections]
    exact = not wrong and not in_flight
    counts = [count for count, route in zip(counts, stored) if stored[route] or answered.get(route)]
    return exact, "%s; accounts off: %d; %s" % ("exact" if exact else "NOT EXACT", len(wrong), ", ".join(counts))


def bench_mix(args, morlacs, folder):
    reads = [int(n) for n in args.reads.split(",")]
    print("== the mix: %d connections, %d accounts, %d passes of %d s" %
          (args.connections, args.accounts, args.passes, args.seconds))
    # A server and a database for each build, request size and mix, taking
    # turns.
    runs = [((name, n), mix, routes,
             Served("%s, %d reads, %s" % (name, n, mix), morlac, folder, args.server_cpus, args.accounts, reads=n))
            for name, morlac in morlacs for n in reads for mix, routes in MIXES]
    results = {run[3].name: [] for run in runs}
    answered = {run[3].name: {} for run in runs}
    try:
        for _, mix, routes, server in runs:
            warm = wrk(server.port, routes, args.connections, 2, args.wrk_cpus, args.accounts)
            answered[server.name] = dict(warm["answered"])
        for n in range(args.passes):
            for _, mix, routes, server in runs[n % len(runs):] + runs[:n % len(runs)]:
                outcome = wrk(server.port, routes, args.connections, args.seconds, args.wrk_cpus, args.accounts)
                outcome["log"] = server.log_size() / 1e6
                results[server.name].append(outcome)
                for route, count in outcome["answered"].items():
                    answered[server.name][route] = answered[server.name].get(route, 0) + count
            print("mix: pass %d of %d done" % (n + 1, args.passes), file=sys.stderr)
    finally:
        for run in runs:
            run[3].stop()
    for group in dict.fromkeys(run[0] for run in runs):
        mine = [run for run in runs if run[0] == group]
        base = statistics.median(r["rate"] for r in results[mine[0][3].name])
        print("%s, %d reads a request:" % group)
        print("  %-28s %22s %6s %18s %18s %18s %7s" % ("mix", "answers/s", "ratio", "p50 ms", "p99 ms", "max ms",
                                                      "failed"))
        for _, mix, _, server in mine:
            runs_of = results[server.name]
            rate = statistics.median(r["rate"] for r in runs_of)
            print("  %-28s %22s %6.2f %18s %18s %18s %7d" % (
                mix, spread([r["rate"] for r in runs_of], "%.0f"), rate / base,
                spread([r["p50"] for r in runs_of], "%.1f"), spread([r["p99"] for r in runs_of], "%.1f"),
                spread([r["max"] for r in runs_of], "%.0f"), sum(r["failed"] for r in runs_of)))
        for _, mix, _, server in mine:
            # A run's end cuts the requests in flight: steps one by one may
            # stop halfway, a transaction does not.
            exact, checked = totals(server.db, answered[server.name], 1 + args.passes, args.connections)
            print("  totals, %s: %s%s; -wal after each run (MB): %s" % (
                mix, checked, " (steps are not atomic)" if "steps" in mix else "",
                ", ".join("%.1f" % r["log"] for r in results[server.name])))


def bench_append(args, morlacs, folder):
    connections = [1, 8]
    print("== the append route: %d passes of %d s at %s connections" %
          (args.passes, args.seconds, ",".join(map(str, connections))))
    servers = []
    for name, morlac in morlacs:
        for held in (False, True):
            label = "%s, %s" % (name, "area held" if held else "no area held")
            servers.append(Served(label, morlac, folder, args.server_cpus, 1, held))
    results = {(s.name, c): [] for s in servers for c in connections}
    try:
        for server in servers:
            wrk(server.port, "anota:1", 4, 1, args.wrk_cpus, 1)  # warm-up
        for n in range(args.passes):
            for c in connections:
                order = servers[n % len(servers):] + servers[:n % len(servers)]
                for server in order:
                    outcome = wrk(server.port, "anota:1", c, args.seconds, args.wrk_cpus, 1)
                    outcome["log"] = server.log_size() / 1e6
                    results[(server.name, c)].append(outcome)
            print("append: pass %d of %d done" % (n + 1, args.passes), file=sys.stderr)
    finally:
        for server in servers:
            server.stop()
    print("  %-32s %5s %22s %18s %18s %22s %7s" % ("server", "conns", "answers/s", "p50 ms", "p99 ms",
                                                 "-wal MB after runs", "failed"))
    for c in connections:
        for server in servers:
            runs = results[(server.name, c)]
            print("  %-32s %5d %22s %18s %18s %22s %7d" % (
                server.name, c, spread([r["rate"] for r in runs], "%.0f"), spread([r["p50"] for r in runs], "%.2f"),
                spread([r["p99"] for r in runs], "%.2f"), ", ".join("%.1f" % r["log"] for r in runs),
                sum(r["failed"] for r in runs)))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline", help="an earlier morlac binary, run beside the current one")
    parser.add_argument("--passes", type=int, default=3)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", type=int, default=16)
    parser.add_argument("--accounts", type=int, default=1000)
    parser.add_argument("--reads", default="0,20", help="accounts every request of the mix reads first")
    parser.add_argument("--server-cpus", default="0-3")
    parser.add_argument("--wrk-cpus", default="4-7")
    parser.add_argument("--only", choices=["mix", "append"])
    args = parser.parse_args()
    morlacs = [("now", os.path.abspath(os.path.join(args.build, "src", "cli", "morlac")))]
    if args.baseline:
        morlacs.insert(0, ("before", os.path.abspath(args.baseline)))
    folder = tempfile.mkdtemp(prefix="morlac-ledger-bench-")
    try:
        if args.only != "append":
            bench_mix(args, morlacs, folder)
        if args.only != "mix":
            bench_append(args, morlacs, folder)
    finally:
        shutil.rmtree(folder, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
