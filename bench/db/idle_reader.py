#!/usr/bin/env python3
"""Another program's appends beside a reader that idles: a writer program
appends 24,000 records to SA1 in batches of 4,000 (RecLock(.T.), two fields,
MsUnlock: one commit each) while a reader program, having walked ten records
of the same table, stops mid-walk and idles, either computing (a loop of its
own that touches no table) or sleeping (SLEEP). The writer starts as soon as
the reader has walked. Beside them, in the same run, their floors: the same
appends with no reader, and (for the computing reader, whose loop takes a
processor of a machine that may have none to spare) beside the same loop in
a program that reads no table. Prints each batch's seconds, the worst ratio
of a batch to its floor's batch of the same place, and the largest -wal file
seen (polled every 5 ms while the writer runs).

  python3 bench/db/idle_reader.py --morlac build/src/cli/morlac --repeat 3

With --repeat N the three set-ups run by turns N times, each on a fresh copy
of the table, and each batch keeps its best time (the log its largest size).
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import threading
import time

ROWS, BATCHES, EACH = 1000, 6, 4000

SETUP = """
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 8, 0}, {"A1_NOME", "C", 30, 0}, {"A1_SALDO", "N", 12, 2}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_SALDO) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL " + ;
              "SELECT i + 1 FROM n WHERE i < %(rows)d) SELECT printf('%%08d', i), 'CLIENTE ' || i, i FROM n")
Return
"""

WRITER = """
User Function Main()
    Local nBatch, i, nStart, nNext := %(rows)d
    DbSelectArea("SA1")
    For nBatch := 1 To %(batches)d
        nStart := Seconds()
        For i := 1 To %(each)d
            nNext++
            RecLock("SA1", .T.)
            SA1->A1_COD := StrZero(nNext, 8)
            SA1->A1_NOME := "NOVO " + cValToChar(nNext)
            MsUnlock()
        Next
        ConOut("batch", Seconds() - nStart)
    Next
Return
"""

READER = """
User Function Main()
    Local nSeen := 0, nTurns := 0
    DbSelectArea("SA1")
    DbGoTop()
    While !Eof() .And. nSeen < 10
        nSeen++
        DbSkip()
    EndDo
    MemoWrit("%(folder)s/ready", SA1->A1_COD)
    While !File("%(folder)s/go")
        %(idle)s
    EndDo
    While !Eof()
        nSeen++
        DbSkip()
    EndDo
    ConOut(nSeen)
Return
"""

# The loop of a program that reads no table: the computing reader's floor.
BUSY = """
User Function Main()
    Local nTurns := 0
    MemoWrit("%(folder)s/ready", "busy")
    While !File("%(folder)s/go")
        nTurns++
    EndDo
    ConOut(%(rows)d)
Return
"""

IDLES = {"computes": "nTurns++", "sleeps": "Sleep(10)"}
# Each set-up and its floor.
SETUPS = {"no reader": None, "reader sleeps": "no reader", "busy, no table": None,
          "reader computes": "busy, no table"}


class LogWatch:
    """The largest size a database's -wal file reaches, polled every 5 ms
    from the watch's start to its stop."""

    def __init__(self, db):
        self.largest = 0
        self._db = db
        self._done = threading.Event()
        self._thread = threading.Thread(target=self._watch, daemon=True)
        self._thread.start()

    def _watch(self):
        while not self._done.is_set():
            try:
                self.largest = max(self.largest, os.path.getsize(self._db + "-wal"))
            except OSError:
                pass
            time.sleep(0.005)

    def stop(self):
        self._done.set()
        self._thread.join()


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def run_once(morlac, folder, source_db, setup):
    db = os.path.join(folder, "shared.db")
    for suffix in ("", "-wal", "-shm"):
        if os.path.exists(db + suffix):
            os.remove(db + suffix)
    shutil.copy(source_db, db)
    for flag in ("ready", "go"):
        if os.path.exists(os.path.join(folder, flag)):
            os.remove(os.path.join(folder, flag))
    reader = None
    if setup != "no reader":
        source = os.path.join(folder, "reader.prw")
        if setup.startswith("busy"):
            write(source, BUSY % {"folder": folder, "rows": ROWS + BATCHES * EACH})
        else:
            write(source, READER % {"folder": folder, "idle": IDLES[setup.split()[1]]})
        reader = subprocess.Popen([morlac, "run", source, "--db-path", db], stdout=subprocess.PIPE, text=True)
        deadline = time.time() + 60
        while not os.path.exists(os.path.join(folder, "ready")):
            if time.time() > deadline or reader.poll() is not None:
                raise RuntimeError("the reader did not get ready")
            time.sleep(0.01)
    log = LogWatch(db)
    source = os.path.join(folder, "writer.prw")
    write(source, WRITER % {"rows": ROWS, "batches": BATCHES, "each": EACH})
    try:
        out = subprocess.run([morlac, "run", source, "--db-path", db], capture_output=True, text=True,
                             check=True).stdout
    finally:
        log.stop()
        open(os.path.join(folder, "go"), "w").close()
        if reader:
            seen = reader.communicate(timeout=120)[0].split()
            if seen != [str(ROWS + BATCHES * EACH)]:
                raise RuntimeError("the reader walked %r records" % seen)
    batches = [float(line.split()[1]) for line in out.splitlines() if line.startswith("batch")]
    return batches, log.largest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    morlac = os.path.abspath(args.morlac)
    best = {setup: None for setup in SETUPS}
    logs = {setup: 0 for setup in SETUPS}
    with tempfile.TemporaryDirectory() as tmp:
        source_db = os.path.join(tmp, "source.db")
        write(os.path.join(tmp, "setup.prw"), SETUP % {"rows": ROWS})
        subprocess.run([morlac, "run", os.path.join(tmp, "setup.prw"), "--db-path", source_db], check=True,
                       capture_output=True)
        subprocess.run(["sqlite3", source_db, "PRAGMA wal_checkpoint(TRUNCATE);"], check=True, capture_output=True)
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        for _ in range(args.repeat):
            for setup in SETUPS:
                batches, largest = run_once(morlac, folder, source_db, setup)
                kept = best[setup]
                best[setup] = batches if kept is None else [min(a, b) for a, b in zip(kept, batches)]
                logs[setup] = max(logs[setup], largest)
    print("%-18s %s %8s %10s" % ("set-up", " ".join("%7s" % ("b%d s" % (i + 1)) for i in range(BATCHES)),
                                 "worst x", "-wal MB"))
    for setup, floor in SETUPS.items():
        batches = best[setup]
        worst = max(b / f for b, f in zip(batches, best[floor])) if floor else 1
        print("%-18s %s %8.2f %10.1f" % (setup, " ".join("%7.3f" % b for b in batches), worst,
                                          logs[setup] / 1e6))
    print("worst x: the worst batch beside the same batch of its floor (reader sleeps: no reader; "
          "reader computes: busy, no table)")


if __name__ == "__main__":
    main()
