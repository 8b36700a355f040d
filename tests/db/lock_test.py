#!/usr/bin/env python3
"""Record locks and record numbers between morlac processes on one database.

- Three processes each add 1 to one counter 1,000 times under RECLOCK /
  MSUNLOCK: the lock excludes the other processes and is taken on the
  record as stored, so the counter ends at exactly 3,000.
- A process that holds a record lock makes another process's RECLOCK give
  up after the bounded wait (ZELVO_LOCK_TIMEOUT); once the holder is killed
  with SIGKILL the lock is free at once.
- Two processes append to one table by turns: RECNO after each append is
  the number the record was stored under, so it finds the record again.
"""
import argparse
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import report  # noqa: E402

PROCESSES = 3
INCREMENTS = 1000

SETUP = """
User Function Main()
    DbCreate("CNT", {{"C_N", "N", 10, 0}})
    RecLock("CNT", .T.)
    CNT->C_N := 0
    MsUnlock()
    DbCreate("APP", {{"A_WHO", "C", 10, 0}, {"A_N", "N", 5, 0}})
    TCSqlExec("CREATE TABLE STEPS (NAME TEXT)")
Return
"""

# Waits for a row in STEPS, so that every process starts its work together.
WAIT = """
Static Function WaitFor(cName)
    Local nTries := 0
    While Val(TCSqlQuery("SELECT COUNT(*) AS N FROM STEPS WHERE NAME = ?", {cName})[1]:N) == 0 .And. nTries < 30000
        Sleep(10)
        nTries++
    EndDo
Return
"""

COUNTER = """
User Function Main()
    Local i, nRetries := 0
    DbUseArea(.T., "TOPCONN", "CNT", "CNT")
    TCSqlExec("INSERT INTO STEPS VALUES ('ready')")
    WaitFor("go")
    For i := 1 To %(increments)d
        While !RecLock("CNT", .F.)
            nRetries++
        EndDo
        CNT->C_N := CNT->C_N + 1
        MsUnlock()
    Next
    ConOut("done", nRetries)
Return
""" + WAIT

HOLDER = """
User Function Main()
    DbUseArea(.T., "TOPCONN", "CNT", "CNT")
    ConOut(RecLock("CNT", .F.))
    TCSqlExec("INSERT INTO STEPS VALUES ('held')")
    Sleep(120000)
Return
"""

PROBE = """
User Function Main()
    Local nStart := Seconds()
    DbUseArea(.T., "TOPCONN", "CNT", "CNT")
    ConOut(RecLock("CNT", .F.), Seconds() - nStart)
    MsUnlock()
Return
"""

APPENDER_A = """
User Function Main()
    Local nFirst, nSecond
    DbUseArea(.T., "TOPCONN", "APP", "APP")
    DbAppend()
    APP->A_WHO := "A"
    APP->A_N := 1
    DbCommit()
    nFirst := RecNo()
    TCSqlExec("INSERT INTO STEPS VALUES ('a1')")
    WaitFor("b1")
    DbAppend()
    APP->A_WHO := "A"
    APP->A_N := 2
    DbCommit()
    nSecond := RecNo()
    ConOut("recno", nFirst, nSecond)
    DbGoTo(nFirst)
    ConOut("goto", APP->A_N, RecNo())
Return
""" + WAIT

APPENDER_B = """
User Function Main()
    DbUseArea(.T., "TOPCONN", "APP", "APP")
    WaitFor("a1")
    DbAppend()
    APP->A_WHO := "B"
    APP->A_N := 1
    DbCommit()
    ConOut("recno", RecNo())
    TCSqlExec("INSERT INTO STEPS VALUES ('b1')")
Return
""" + WAIT


class Runner:
    def __init__(self, morlac, tmp):
        self.morlac = morlac
        self.tmp = tmp
        self.db = os.path.join(tmp, "locks.db")
        self.count = 0

    def source(self, text):
        self.count += 1
        path = os.path.join(self.tmp, "p%d.prw" % self.count)
        with open(path, "w") as f:
            f.write(text)
        return path

    def start(self, text, timeout="30"):
        env = dict(os.environ, ZELVO_LOCK_TIMEOUT=timeout)
        return subprocess.Popen([self.morlac, "run", self.source(text), "--db-path", self.db],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)

    def run(self, text, timeout="30"):
        proc = self.start(text, timeout)
        out, err = proc.communicate(timeout=120)
        if proc.returncode != 0:
            raise RuntimeError("morlac failed (%d): %s" % (proc.returncode, err))
        return out.split()

    def query(self, sql, args=()):
        con = sqlite3.connect(self.db, timeout=5)
        try:
            return con.execute(sql, args).fetchall()
        finally:
            con.close()

    def step(self, name):
        con = sqlite3.connect(self.db, timeout=5)
        try:
            con.execute("INSERT INTO STEPS VALUES (?)", (name,))
            con.commit()
        finally:
            con.close()

    def wait_step(self, name, count=1, seconds=60):
        deadline = time.time() + seconds
        while time.time() < deadline:
            if self.query("SELECT COUNT(*) FROM STEPS WHERE NAME = ?", (name,))[0][0] >= count:
                return True
            time.sleep(0.01)
        return False


def counter_between_processes(r, failures):
    procs = [r.start(COUNTER % {"increments": INCREMENTS}) for _ in range(PROCESSES)]
    if not r.wait_step("ready", PROCESSES):
        failures.append("the counting processes did not start")
    r.step("go")
    for p in procs:
        out, err = p.communicate(timeout=300)
        if p.returncode != 0 or not out.startswith("done"):
            failures.append("a counting process failed: %r %r" % (out, err))
    total = r.query("SELECT C_N FROM CNT")[0][0]
    if total != PROCESSES * INCREMENTS:
        failures.append("counter ends at %r, not %d" % (total, PROCESSES * INCREMENTS))
    print("counter: %d processes x %d locked increments = %r" % (PROCESSES, INCREMENTS, total))


def lock_of_a_killed_process(r, failures):
    holder = r.start(HOLDER)
    if not r.wait_step("held"):
        failures.append("the holder did not take its lock")
    refused = r.run(PROBE, timeout="0.5")
    if refused[0] != ".F." or float(refused[1]) < 0.4:
        failures.append("RECLOCK beside another process's lock answered %r" % (refused,))
    holder.send_signal(signal.SIGKILL)
    holder.wait()
    # The lock wait is long enough for any load: only a lock the kill left
    # behind answers .F.
    taken = r.run(PROBE, timeout="60")
    if taken[0] != ".T.":
        failures.append("the lock of a killed process was not released: %r" % (taken,))
    print("killed holder: refused while held %r, taken after the kill %r" % (refused, taken))


def recno_after_interleaved_appends(r, failures):
    a = r.start(APPENDER_A)
    b = r.start(APPENDER_B)
    out_b, err_b = b.communicate(timeout=120)
    out_a, err_a = a.communicate(timeout=120)
    if a.returncode or b.returncode:
        failures.append("an appender failed: %r %r" % (err_a, err_b))
        return
    words_a, words_b = out_a.split(), out_b.split()
    first, second = int(words_a[1]), int(words_a[2])
    stored = dict((recno, (who, n)) for recno, who, n in r.query("SELECT R_E_C_N_O_, A_WHO, A_N FROM APP"))
    if stored.get(first) != ("A", 1) or stored.get(second) != ("A", 2):
        failures.append("RECNO after A's appends (%d, %d) names %r and %r" % (first, second, stored.get(first),
                                                                              stored.get(second)))
    if stored.get(int(words_b[1])) != ("B", 1):
        failures.append("RECNO after B's append names %r" % (stored.get(int(words_b[1])),))
    if words_a[3:] != ["goto", "1", str(first)]:
        failures.append("DBGOTO of the saved RECNO lands on %r" % (words_a[3:],))
    print("appends: A's records %d and %d, B's %s; stored %r" % (first, second, words_b[1], stored))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    failures = []
    checks = [counter_between_processes, lock_of_a_killed_process, recno_after_interleaved_appends]
    with tempfile.TemporaryDirectory() as tmp:
        r = Runner(args.morlac, tmp)
        r.run(SETUP)
        for check in checks:
            try:
                check(r, failures)
            except (RuntimeError, subprocess.TimeoutExpired, IndexError, ValueError) as e:
                failures.append("%s: %s" % (check.__name__, e))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
