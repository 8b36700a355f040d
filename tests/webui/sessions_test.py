#!/usr/bin/env python3
"""Web mode with several pages at once, through plain SSE clients (curl -N)
against `morlac serve`: pages running a program that builds texts and
arrays all start together, twice in a row, and every one gets its output and
its end while the server stays up; and a run that only computes, beside a
job and a grid worker it started, whose page is closed: all three end once
the page has been gone for the grace period (30 s), and the server's
standard error says why; so do a run waiting in FWGridProcess:Activate()
and the grid worker it waits for.
Skipped (exit status 77) when curl is not installed."""
import argparse
import os
import shutil
import sys
import tempfile
import threading
import time

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serve_harness import Check, Serve, Stream, curl  # noqa: E402

BUILDER = """
Local i, c, a
ConOut("inicio")
For i := 1 To %d
    c := "constant-text-" + "x"
    a := {1, "dois", c}
Next
ConOut("fim " + c)
"""

# A grid function that computes without end.
SPINNING_GRID = """
Function GiraNaGrade(nUnit)
Local n := 0
While .T.
    n := n + 1
EndDo
Return
"""

# Computes without end, beside a background job and a grid worker of its
# own that do too.
COMPUTER = """
Local n := 0
Local oGrid := FWGridProcess():New("GIRA", "Gira", "Sem fim", {|| .T.}, "", "GiraNaGrade")
StartJob("GiraNoJob", "env", .F.)
oGrid:CallExecute(1)
ConOut("calculando")
While .T.
    n := n + 1
EndDo

Function GiraNoJob()
Local n := 0
While .T.
    n := n + 1
EndDo
Return
""" + SPINNING_GRID

# Waits in Activate for a grid worker that computes without end.
WAITER = """
Local oGrid
oGrid := FWGridProcess():New("ESPERA", "Espera", "Sem fim", {|| oGrid:CallExecute(1)}, "", "GiraNaGrade")
ConOut("calculando")
oGrid:Activate()
ConOut("nunca")
""" + SPINNING_GRID

GRACE = 30


def cpu_seconds(pid):
    """User and system time the process has used so far."""
    with open("/proc/%d/stat" % pid) as f:
        fields = f.read().rsplit(")", 1)[1].split()
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def run_pages(c, server, sessions, round_name):
    streams = [Stream(server.url("/events?s=%s-%d&t=%s" % (round_name, i, server.token))) for i in range(sessions)]
    outcomes = [None] * sessions

    def read(i):
        events = []
        while True:
            event = streams[i].next(timeout=120)
            if event is None or event == "(timeout)":
                break
            events.append(event)
            if event == '{"type":"done"}':
                break
        outcomes[i] = events

    readers = [threading.Thread(target=read, args=(i,)) for i in range(sessions)]
    for reader in readers:
        reader.start()
    for reader in readers:
        reader.join()
    for stream in streams:
        stream.close()
    want = ['{"type":"output","text":"── executando builder.prw ──"}', '{"type":"output","text":"inicio"}',
            '{"type":"output","text":"fim constant-text-x"}', '{"type":"done"}']
    for i, events in enumerate(outcomes):
        c.equal("%s: page %d gets its output and its end" % (round_name, i), events, want)


def check_many_pages(c, morlac, folder, sessions, iterations):
    source = os.path.join(folder, "builder.prw")
    with open(source, "w") as f:
        f.write(BUILDER % iterations)
    server = Serve(morlac, source, folder, env={"ZELVO_DB": os.path.join(folder, "builder.db")})
    try:
        c.expect("builder banner", server.port > 0, server.banner)
        for round_name in ("first", "second"):
            run_pages(c, server, sessions, round_name)
        c.equal("server still up", server.process.poll(), None)
        c.equal("page still served", curl(server.url("/"))[1], 200)
    finally:
        server.stop()


def check_computing_run_cancelled(c, morlac, folder, name, program):
    source = os.path.join(folder, name + ".prw")
    with open(source, "w") as f:
        f.write(program)
    server = Serve(morlac, source, folder, env={"ZELVO_DB": os.path.join(folder, name + ".db")})
    try:
        query = "s=calc&t=" + server.token
        stream = Stream(server.url("/events?" + query))
        stream.next()
        c.equal("%s: computing run started" % name, stream.next(), '{"type":"output","text":"calculando"}')
        stream.close()
        closed = time.time()
        busy = cpu_seconds(server.process.pid)
        time.sleep(3)
        # An idle server uses next to nothing; a loaded machine may give the
        # run only a small share of a core.
        used = cpu_seconds(server.process.pid) - busy
        c.expect("%s: computing while its page is away" % name, used > 0.05, "%.2f s of CPU in 3 s" % used)
        # Within the grace period and its check's second: the run ends and
        # its session goes, so the same session id starts a new run.
        time.sleep(max(0.0, closed + GRACE + 3 - time.time()))
        busy = cpu_seconds(server.process.pid)
        time.sleep(2)
        used = cpu_seconds(server.process.pid) - busy
        c.expect("%s: the run and the work it started ended after the grace period" % name, used < 0.5,
                 "%.2f s of CPU in 2 s" % used)
        c.expect("%s: the end told on standard error" % name,
                 "Error: execução cancelada: a página foi fechada" in server.errors.queue, list(server.errors.queue))
        again = Stream(server.url("/events?" + query))
        c.equal("%s: the session id starts afresh" % name, again.next(),
                '{"type":"output","text":"── executando %s.prw ──"}' % name)
        again.close()
    finally:
        server.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--sessions", type=int, default=6)
    parser.add_argument("--iterations", type=int, default=300000)
    parser.add_argument("--skip-grace", action="store_true", help="leave out the 30 s cancellation checks")
    args = parser.parse_args()
    if not shutil.which("curl"):
        print("curl not installed; skipping")
        return 77
    morlac = os.path.abspath(args.morlac)
    c = Check()
    with tempfile.TemporaryDirectory(prefix="morlac-sessions-") as folder:
        threads = []
        if not args.skip_grace:
            # The long waits run beside the pages.
            for name, program in (("computer", COMPUTER), ("waiter", WAITER)):
                threads.append(threading.Thread(target=check_computing_run_cancelled,
                                                args=(c, morlac, folder, name, program)))
        threads.append(threading.Thread(target=check_many_pages,
                                        args=(c, morlac, folder, args.sessions, args.iterations)))
        for thread in threads:
            thread.start()
        for thread in threads:
            thread.join()
    return c.report()


if __name__ == "__main__":
    sys.exit(main())
