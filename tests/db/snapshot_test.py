#!/usr/bin/env python3
"""A program that has read the database and then does something else keeps
no snapshot of it, so another program's commits are checkpointed and the
log stays bounded.

Each reader reads SA1 through a work area, tells the test so (a file), and
then, while it idles in its own way, another program (this test, through
sqlite3) commits one row at a time and asks for a checkpoint after each: a
snapshot kept by the reader leaves the frames committed after it in the log,
so the checkpoint never copies the whole log. Once a checkpoint has copied
everything, the writer commits BATCH rows more, one commit each, and the log
must stay below LOG_LIMIT (they make about four times as many bytes of log).
Then the reader goes on (a file) and prints what it finds.

The readers, each a way to idle with the database read:
- sleeps (SLEEP) on a record it went to;
- computes without touching the database, a while after its last move;
- stops in the middle of a walk and sleeps, then walks on: the walk finds
  its record again by position and reaches the rows committed meanwhile;
- stops in the middle of a query's rows, computing, then walks on: the
  query's rows are those it answered when it was opened, none of the rows
  committed since;
- closes its area (DBCLOSEALL), then computes: the first checkpoint
  already copies the whole log;
- selects a table before serving REST requests (WSRESTSERVER:SERVE).

Readers that never pause, four at once on one table (DbGoTo of scattered
records, DbSkip walks from the top, DbSeek of scattered codes in an order,
and walks of a query's rows that compute between rows), beside another
program (this test) that commits row after row and asks for a checkpoint
that starts the log again (RESTART, which waits for the readers of the
moment) every CHECKPOINT_EVERY commits: the log stays below BUSY_LOG_LIMIT
(the commits make some 85 MB of log; a query that keeps its rows for as
long as the log grows by 4 MB holds the log that long: it starts again
only once no reader holds an older snapshot), and every reader finds each
record where it should be and each query's rows as they were at its open.
"""
import argparse
import os
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import report  # noqa: E402

ROWS = 50
BATCH = 4000
# About 16 MB of log for the batch when it cannot be checkpointed.
LOG_LIMIT = 8 * 1024 * 1024

SETUP = """
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 " + ;
              "FROM n WHERE i < %(rows)d) SELECT printf('%%06d', i), 'CLIENTE ' || i FROM n")
Return
"""

# The files the test and the reader trade: the reader makes "ready" once it
# has read and idles; the test makes "go" once the writer is done.
SIGNALS = """
Static Function Ready()
    MemoWrit("%(folder)s/ready", "ready")
Return

// Waits for the test without a pause: a loop of the program's own.
Static Function Compute()
    Local nTurns := 0
    While !File("%(folder)s/go")
        nTurns++
    EndDo
Return nTurns

Static Function Pause()
    While !File("%(folder)s/go")
        Sleep(10)
    EndDo
Return
"""

READERS = {
    "sleeps on a record": """
User Function Main()
    DbSelectArea("SA1")
    DbGoTo(7)
    ConOut(SA1->A1_COD)
    Ready()
    Pause()
    ConOut(SA1->A1_NOME, LastRec())
Return
""",
    "computes": """
User Function Main()
    DbSelectArea("SA1")
    DbSeek("000003")
    ConOut(SA1->A1_COD)
    Ready()
    Compute()
    DbSkip()
    ConOut(SA1->A1_COD, LastRec())
Return
""",
    "stops mid-walk": """
User Function Main()
    Local nSeen := 0
    DbSelectArea("SA1")
    DbGoTop()
    While !Eof() .And. nSeen < 10
        nSeen++
        DbSkip()
    EndDo
    ConOut(SA1->A1_COD)
    Ready()
    Pause()
    While !Eof()
        nSeen++
        DbSkip()
    EndDo
    ConOut(nSeen, LastRec())
Return
""",
    "stops mid-query": """
User Function Main()
    Local nSeen := 0, cLast := ""
    BeginSql Alias "QRY"
        SELECT A1_COD, A1_NOME FROM SA1 ORDER BY A1_COD
    EndSql
    While !QRY->(Eof()) .And. nSeen < 10
        nSeen++
        QRY->(DbSkip())
    EndDo
    ConOut(QRY->A1_COD)
    Ready()
    Compute()
    While !QRY->(Eof())
        nSeen++
        cLast := QRY->A1_COD
        QRY->(DbSkip())
    EndDo
    QRY->(DbSkip(-1))
    ConOut(nSeen, cLast, QRY->(RecNo()), QRY->(RecCount()))
Return
""",
    "closes its area": """
User Function Main()
    DbSelectArea("SA1")
    DbGoBottom()
    ConOut(SA1->A1_COD)
    DbCloseAll()
    Ready()
    Compute()
    DbSelectArea("SA1")
    ConOut(SA1->A1_COD, LastRec())
Return
""",
}

# What each reader prints: before the writer, then after it.
EXPECTED = {
    "sleeps on a record": ["000007", "CLIENTE", "7", str(ROWS + BATCH)],
    "computes": ["000003", "000004", str(ROWS + BATCH)],
    "stops mid-walk": ["000011", str(ROWS + BATCH), str(ROWS + BATCH)],
    "stops mid-query": ["000011", str(ROWS), "%06d" % ROWS, str(ROWS), str(ROWS)],
    "closes its area": ["%06d" % ROWS, "000001", str(ROWS + BATCH)],
    "serves": [],
}

# The readers that let go before they tell the test they are ready.
AT_ONCE = {"closes its area"}

SERVER = """
User Function Main()
    Local oSrv
    DbSelectArea("SA1")
    DbGoTop()
    ConOut(SA1->A1_COD)
    oSrv := WSRestServer():New("snapshots", "1.0")
    StartJob("U_Killer", GetEnvServer(), .F., oSrv, "%(folder)s/go")
    oSrv:Serve("127.0.0.1:%(port)d")
Return

Function U_Killer(oSrv, cFlag)
    While !File(cFlag)
        Sleep(20)
    EndDo
    oSrv:Shutdown()
Return
"""


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def log_size(db):
    try:
        return os.path.getsize(db + "-wal")
    except OSError:
        return 0


def wait_until(test, seconds, proc):
    deadline = time.time() + seconds
    while time.time() < deadline and proc.poll() is None:
        if test():
            return True
        time.sleep(0.02)
    return test()


def port_open(port):
    try:
        socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
        return True
    except OSError:
        return False


def write_beside(db, proc, failures, who):
    """The other program's commits while the reader idles: first one at a
    time until a checkpoint copies the whole log, then the batch. False when
    the log could not be checkpointed."""
    con = sqlite3.connect(db, timeout=10, isolation_level=None)
    try:
        number = ROWS
        deadline = time.time() + 30
        whole = False
        while time.time() < deadline and proc.poll() is None and not whole:
            if number > ROWS and who in AT_ONCE:
                failures.append("%s: the first checkpoint did not copy the whole log" % who)
                return False
            number += 1
            con.execute("INSERT INTO SA1 (A1_COD, A1_NOME) VALUES (?, ?)", ("%06d" % number, "NOVO"))
            busy, log, copied = con.execute("PRAGMA wal_checkpoint(PASSIVE)").fetchone()
            whole = busy == 0 and log == copied
            if not whole:
                time.sleep(0.01)
        if not whole:
            failures.append("%s: no checkpoint copied the whole log (the reader keeps a snapshot)" % who)
            return False
        # The rows written while waiting count among the batch.
        largest = 0
        while number < ROWS + BATCH:
            number += 1
            con.execute("INSERT INTO SA1 (A1_COD, A1_NOME) VALUES (?, ?)", ("%06d" % number, "NOVO"))
            largest = max(largest, log_size(db))
        if largest >= LOG_LIMIT:
            failures.append("%s: the log grew to %d bytes beside an idle reader" % (who, largest))
        print("%s: the log stayed at %d bytes at most" % (who, largest))
        return True
    finally:
        con.close()


def run_reader(morlac, tmp, name, failures):
    folder = os.path.join(tmp, name.replace(" ", "-"))
    os.mkdir(folder)
    db = os.path.join(folder, "shared.db")
    setup = os.path.join(folder, "setup.prw")
    with open(setup, "w") as f:
        f.write(SETUP % {"rows": ROWS})
    subprocess.run([morlac, "run", setup, "--db-path", db], check=True, capture_output=True, timeout=120)
    port = free_port()
    source = os.path.join(folder, "reader.prw")
    with open(source, "w") as f:
        if name == "serves":
            f.write(SERVER % {"folder": folder, "port": port})
        else:
            f.write(READERS[name] + SIGNALS % {"folder": folder})
    proc = subprocess.Popen([morlac, "run", source, "--db-path", db], stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, text=True)
    try:
        if name == "serves":
            started = wait_until(lambda: port_open(port), 60, proc)
        else:
            started = wait_until(lambda: os.path.exists(os.path.join(folder, "ready")), 60, proc)
        if not started:
            failures.append("%s: the reader did not get ready" % name)
        else:
            write_beside(db, proc, failures, name)
        open(os.path.join(folder, "go"), "w").close()
        out, err = proc.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
    if proc.returncode != 0:
        failures.append("%s: the reader failed (%s): %s" % (name, proc.returncode, err.strip()))
        return
    words = out.split()
    expected = EXPECTED[name]
    if expected and words != expected:
        failures.append("%s: the reader printed %r, not %r" % (name, words, expected))


BUSY_ROWS = 20000
BUSY_COMMITS = 4000
CHECKPOINT_EVERY = 100
BUSY_LOG_LIMIT = 32 * 1024 * 1024

# Each busy reader reads until the test makes "go", then prints what it
# found wrong (0 when nothing) and how many reads it made.
BUSY_READERS = {
    "looks records up": """
User Function Main()
    Local nReads := 0, nWrong := 0, nAt := 1
    DbSelectArea("SA1")
    While nReads %% 200 != 0 .Or. !File("%(folder)s/go")
        nAt := (nAt * 48271) %% 2147483647
        DbGoTo(nAt %% %(rows)d + 1)
        If SA1->A1_COD != StrZero(RecNo(), 6)
            nWrong++
        EndIf
        If nReads == 0
            MemoWrit("%(folder)s/ready", "ready")
        EndIf
        nReads++
    EndDo
    ConOut(nWrong, nReads > 0)
Return
""",
    "walks": """
User Function Main()
    Local nReads := 0, nWrong := 0, nSeen, cLast
    DbSelectArea("SA1")
    While nReads == 0 .Or. !File("%(folder)s/go")
        DbGoTop()
        nSeen := 0
        cLast := ""
        While !Eof()
            If SA1->A1_COD <= cLast
                nWrong++
            EndIf
            cLast := SA1->A1_COD
            nSeen++
            If nReads == 0 .And. nSeen == 10
                MemoWrit("%(folder)s/ready", "ready")
            EndIf
            DbSkip()
        EndDo
        If nSeen < %(rows)d
            nWrong++
        EndIf
        nReads++
    EndDo
    ConOut(nWrong, nReads > 0)
Return
""",
    "seeks": """
User Function Main()
    Local nReads := 0, nWrong := 0, nAt := 7, cCod
    DbSelectArea("SA1")
    OrdCreate("SA1", "SA1COD", "A1_COD")
    While nReads %% 200 != 0 .Or. !File("%(folder)s/go")
        nAt := (nAt * 48271) %% 2147483647
        cCod := StrZero(nAt %% %(rows)d + 1, 6)
        If !DbSeek(cCod) .Or. SA1->A1_COD != cCod
            nWrong++
        EndIf
        If nReads == 0
            MemoWrit("%(folder)s/ready", "ready")
        EndIf
        nReads++
    EndDo
    ConOut(nWrong, nReads > 0)
Return
""",
    "walks a query": """
User Function Main()
    Local nReads := 0, nWrong := 0, nSeen, cLast, nTurn, nSum := 0
    While nReads == 0 .Or. !File("%(folder)s/go")
        BeginSql Alias "QRY"
            SELECT A1_COD FROM SA1 WHERE A1_COD <= '%(last)s' ORDER BY A1_COD
        EndSql
        nSeen := 0
        cLast := ""
        While !QRY->(Eof())
            If QRY->A1_COD <= cLast
                nWrong++
            EndIf
            cLast := QRY->A1_COD
            nSeen++
            If nReads == 0 .And. nSeen == 10
                MemoWrit("%(folder)s/ready", "ready")
            EndIf
            For nTurn := 1 To 40
                nSum += nTurn
            Next
            QRY->(DbSkip())
        EndDo
        If nSeen != %(rows)d .Or. cLast != '%(last)s'
            nWrong++
        EndIf
        QRY->(DbCloseArea())
        nReads++
    EndDo
    ConOut(nWrong, nReads > 0)
Return
""",
}


def busy_readers(morlac, tmp, failures):
    folder = os.path.join(tmp, "busy")
    os.mkdir(folder)
    db = os.path.join(folder, "shared.db")
    setup = os.path.join(folder, "setup.prw")
    with open(setup, "w") as f:
        f.write(SETUP % {"rows": BUSY_ROWS})
    subprocess.run([morlac, "run", setup, "--db-path", db], check=True, capture_output=True, timeout=120)
    procs = {}
    for name, text in BUSY_READERS.items():
        own = os.path.join(folder, name.replace(" ", "-"))
        os.mkdir(own)
        source = os.path.join(own, "reader.prw")
        with open(source, "w") as f:
            f.write(text % {"folder": own, "rows": BUSY_ROWS, "last": "%06d" % BUSY_ROWS})
        procs[name] = (own, subprocess.Popen([morlac, "run", source, "--db-path", db], stdout=subprocess.PIPE,
                                             stderr=subprocess.PIPE, text=True))
    try:
        for name, (own, proc) in procs.items():
            if not wait_until(lambda: os.path.exists(os.path.join(own, "ready")), 60, proc):
                failures.append("busy readers: the one that %s did not get ready" % name)
                return
        # A checkpoint waits for the readers of the moment at most this long
        # (a query's reader keeps its snapshot until the log has grown).
        con = sqlite3.connect(db, timeout=1, isolation_level=None)
        con.execute("PRAGMA synchronous=NORMAL")
        largest = 0
        refused = 0
        try:
            number = BUSY_ROWS
            for commit in range(1, BUSY_COMMITS + 1):
                con.execute("BEGIN")
                for _ in range(3):
                    number += 1
                    con.execute("INSERT INTO SA1 (A1_COD, A1_NOME) VALUES (?, ?)", ("%06d" % number, "N" * 1000))
                con.execute("COMMIT")
                largest = max(largest, log_size(db))
                if commit % CHECKPOINT_EVERY == 0:
                    busy = con.execute("PRAGMA wal_checkpoint(RESTART)").fetchone()[0]
                    refused += busy
        finally:
            con.close()
        if largest >= BUSY_LOG_LIMIT:
            failures.append("busy readers: the log grew to %d bytes (%d of %d checkpoints could not start it again)"
                            % (largest, refused, BUSY_COMMITS // CHECKPOINT_EVERY))
        print("busy readers: the log stayed at %d bytes at most; %d checkpoints refused" % (largest, refused))
    finally:
        for name, (own, proc) in procs.items():
            open(os.path.join(own, "go"), "w").close()
        for name, (own, proc) in procs.items():
            try:
                out, err = proc.communicate(timeout=120)
            except subprocess.TimeoutExpired:
                proc.kill()
                out, err = proc.communicate()
            if proc.returncode != 0 or out.split() != ["0", ".T."]:
                failures.append("busy readers: the one that %s printed %r (%s)" % (name, out, err.strip()))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--only-busy", action="store_true")
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        for name in [] if args.only_busy else list(READERS) + ["serves"]:
            try:
                run_reader(args.morlac, tmp, name, failures)
            except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                failures.append("%s: %s" % (name, e))
        try:
            busy_readers(args.morlac, tmp, failures)
        except (RuntimeError, subprocess.SubprocessError, OSError) as e:
            failures.append("busy readers: %s" % e)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
