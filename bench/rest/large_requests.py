#!/usr/bin/env python3
"""Resident memory of a REST server around large requests: a route builds a
chain of N nested one-element arrays, all garbage once it answers. Three
loads: 20 calls of 2,000,000 at once, --deep-calls calls of 10,000,000 at
once, and 20 calls of 2,000,000 one after another on one connection (also
timed: a server that gives memory back after each call faults it in again
at the next). For each server, idle, peak (read every 50 ms), when the last
answer came and 10 seconds later, in MB; with --baseline an earlier morlac
runs the same loads, the two taking turns in each of the --rounds.
  bench/rest/large_requests.py [--build build] [--baseline OTHER/morlac]
                               [--rounds 1] [--deep-calls 4]"""
import argparse
import http.client
import os
import statistics
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from run import free_port, rss_kib, wait_port  # noqa: E402

PROGRAM = """
Function U_Deep(oReq)
Local aChain := {}, i
For i := 1 To Val(oReq:N)
    aChain := {aChain}
Next
Return "built"

oSrv := WSRestServer():New("large")
oSrv:AddRoute("GET", "/deep", "U_Deep")
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
"""


def get(conn, n):
    start = time.time()
    conn.request("GET", "/deep?n=%d" % n)
    answer = conn.getresponse()
    body = answer.read()
    if (answer.status, body) != (200, b'"built"\n'):
        raise RuntimeError("unexpected answer %d %r" % (answer.status, body[:100]))
    return time.time() - start


def load(port, name, deep_calls):
    """Runs the load; answers the seconds each call took."""
    connect = lambda: http.client.HTTPConnection("127.0.0.1", port, timeout=900)  # noqa: E731
    if name == "20 in a row":
        conn = connect()
        return [get(conn, 2_000_000) for _ in range(20)]
    n, calls = (2_000_000, 20) if name == "20 at once" else (10_000_000, deep_calls)
    took = [0.0] * calls

    def call(i):
        took[i] = get(connect(), n)

    threads = [threading.Thread(target=call, args=(i,)) for i in range(calls)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    return took


def measure(morlac, source, folder, name, deep_calls):
    port = free_port()
    env = dict(os.environ, REST_PORT=str(port), ZELVO_DB=os.path.join(folder, "db-%d.db" % port))
    server = subprocess.Popen([morlac, "run", source], cwd=folder, env=env)
    try:
        wait_port(port)
        idle = rss_kib(server.pid)
        peak = [idle]
        done = threading.Event()

        def watch():
            while not done.wait(0.05):
                peak[0] = max(peak[0], rss_kib(server.pid))

        watcher = threading.Thread(target=watch)
        watcher.start()
        try:
            took = load(port, name, deep_calls)
        finally:
            done.set()
            watcher.join()
        answered = rss_kib(server.pid)
        time.sleep(10)
        return idle, peak[0], answered, rss_kib(server.pid), took
    finally:
        server.kill()
        server.wait()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline", help="an earlier morlac binary, run beside the current one")
    parser.add_argument("--rounds", type=int, default=1)
    parser.add_argument("--deep-calls", type=int, default=4)
    args = parser.parse_args()
    servers = [("after", os.path.join(args.build, "src", "cli", "morlac"))]
    if args.baseline:
        servers.insert(0, ("before", args.baseline))
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "large.prw")
        with open(source, "w") as f:
            f.write(PROGRAM)
        print("%-12s %-6s %8s %8s %10s %10s  %s" % ("load", "server", "idle", "peak", "answered", "10 s later",
                                                   "seconds a call, median (lowest-highest)"))
        for name in ("20 at once", "10M at once", "20 in a row"):
            for _ in range(args.rounds):
                for label, morlac in servers:
                    idle, peak, answered, later, took = measure(os.path.abspath(morlac), source, folder, name,
                                                                args.deep_calls)
                    print("%-12s %-6s %8d %8d %10d %10d  %.2f (%.2f-%.2f)" % (
                        name, label, idle >> 10, peak >> 10, answered >> 10, later >> 10, statistics.median(took),
                        min(took), max(took)), flush=True)


if __name__ == "__main__":
    main()
