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
- Record locks between processes: while a process's transaction holds one
  record of a table and keeps another it let go, a second process locks and
  writes a third record of it, and is refused those two and FLOCK of the
  table; once the transaction ends, every lock of it is free.
- A file lock covers its own table only: a process holding FLOCK on SA1
  takes a record lock of SB1 as well; another process is refused SA1 until
  the holder gives that file lock back, and SB1 only while the record lock
  lasts.
- Three processes append 5,000 records each to one table: once all are
  done, LASTREC and RECCOUNT in each answer the 15,000 rows the table holds.
- Another process commits between two LASTREC calls of a process that wrote
  nothing in between: an insert, an insert into a WAL just emptied by a
  checkpoint, a delete. The second call answers the new count each time.
- Rows another process appends while an area has moved are reached: by a
  walk under way when it passes its end, by DBGOTO(LASTREC()), by
  DBGOBOTTOM, and by a walk over the records in memory.
- While another process's transaction keeps the database past the wait
  (ZELVO_LOCK_TIMEOUT), working all the while, a write of raw SQL inside
  BEGIN TRANSACTION gives up (TCSQLEXEC answers -1, TCSQLERROR "database is
  busy"), and DBAPPEND with
  the error "database is busy" that TRY catches; the update of a record whose
  RECLOCK answered .T. before waits and is written once the transaction ends.
- A transaction that has appended and written a record waits in RECLOCK for
  a table another process holds, while that process appends to the
  transaction's table and writes its locked record back: neither waits for
  the other, the transaction's RECLOCK answers .T. as soon as the lock is
  given back, each append keeps its own record number and every write is
  stored.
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
APPENDS = 5000

SETUP = """
User Function Main()
    DbCreate("CNT", {{"C_N", "N", 10, 0}})
    RecLock("CNT", .T.)
    CNT->C_N := 0
    MsUnlock()
    DbCreate("APP", {{"A_WHO", "C", 10, 0}, {"A_N", "N", 5, 0}})
    DbCreate("APN", {{"N_WHO", "N", 5, 0}})
    DbCreate("APW", {{"W_N", "N", 5, 0}})
    AddRecords("APW", 2)
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}})
    DbCreate("SE1", {{"E1_SALDO", "N", 12, 2}})
    DbCreate("SE5", {{"E5_VALOR", "N", 12, 2}})
    DbCreate("SZ5", {{"Z5_NOTA", "C", 20, 0}})
    DbCreate("TRA", {{"T_SALDO", "N", 12, 2}})
    DbCreate("TRM", {{"M_VALOR", "N", 12, 2}})
    DbCreate("TRL", {{"L_COD", "C", 6, 0}})
    AddRecords("TRA", 1)
    AddRecords("TRL", 1)
    AddRecords("SE1", 1)
    AddRecords("SA1", 3)
    AddRecords("SB1", 10)
    DbCreate("SC1", {{"C1_COD", "C", 6, 0}})
    AddRecords("SC1", 3)
    TCSqlExec("CREATE TABLE STEPS (NAME TEXT)")
Return

Static Function AddRecords(cTable, nCount)
    Local i
    DbSelectArea(cTable)
    For i := 1 To nCount
        DbAppend()
        DbCommit()
    Next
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

# Waits for a file, which touches no database.
WAIT_FILE = """
Static Function WaitFile(cName)
    While !File(cName)
        Sleep(10)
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

# FLOCK on SA1, then a record lock of SB1; the locks go back one table at a
# time, each step announced in STEPS and answered by a probe.
FILE_LOCKER = """
User Function Main()
    DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    ConOut(FLock())
    DbUseArea(.T., "TOPCONN", "SB1", "SB1")
    ConOut(DbRLock(8), DbRLockList())
    TCSqlExec("INSERT INTO STEPS VALUES ('both')")
    WaitFor("probed both")
    DbUnlock()
    TCSqlExec("INSERT INTO STEPS VALUES ('sa1 only')")
    WaitFor("probed sa1 only")
    DbUnlockAll()
    TCSqlExec("INSERT INTO STEPS VALUES ('none')")
Return
""" + WAIT

# The locks another process can take: RLOCK of SA1, FLOCK of SB1.
LOCK_PROBE = """
User Function Main()
    Local lSA1, lSB1
    DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    lSA1 := RLock()
    DbUnlock()
    DbUseArea(.T., "TOPCONN", "SB1", "SB1")
    lSB1 := FLock()
    DbUnlock()
    ConOut(lSA1, lSB1)
Return
"""

# A transaction that locks record 2 of SC1 and lets it go, then locks
# record 1, writing nothing (its writes would hold the database's write
# lock): both stay locked until it ends.
RECORD_HOLDER = """
User Function Main()
    DbUseArea(.T., "TOPCONN", "SC1", "SC1")
    Begin Transaction
        DbGoTo(2)
        RecLock("SC1", .F.)
        MsUnlock()
        DbGoTo(1)
        RecLock("SC1", .F.)
        MemoWrit("%(folder)s/held", "held")
        WaitFile("%(folder)s/probed")
    End Transaction
    MemoWrit("%(folder)s/ended", "ended")
Return
""" + WAIT_FILE

# Locks and writes each record of SC1 it can, then tries FLOCK.
RECORD_PROBE = """
User Function Main()
    Local n, aSeen := {}
    DbUseArea(.T., "TOPCONN", "SC1", "SC1")
    For n := 1 To 3
        DbGoTo(n)
        AAdd(aSeen, RLock())
        If aSeen[n]
            SC1->C1_COD := "%(mark)s" + cValToChar(n)
        EndIf
        DbUnlock()
    Next
    AAdd(aSeen, FLock())
    DbUnlock()
    ConOut(aSeen[1], aSeen[2], aSeen[3], aSeen[4])
Return
"""

APPEND_MANY = """
User Function Main()
    Local i
    DbUseArea(.T., "TOPCONN", "APN", "APN")
    TCSqlExec("INSERT INTO STEPS VALUES ('appending')")
    WaitFor("append")
    For i := 1 To %(appends)d
        DbAppend()
        APN->N_WHO := %(who)d
        DbCommit()
    Next
    TCSqlExec("INSERT INTO STEPS VALUES ('appended')")
    WaitFor("count")
    ConOut(LastRec(), RecCount(), RecNo())
Return
""" + WAIT

# Between the LASTREC calls the program waits for files, which touches no
# database: nothing of its own moves the count. DBGOBOTTOM ends the walk of
# the selection, whose count is that of the rows it reads.
LASTREC_WATCHER = """
User Function Main()
    Local nRound
    DbUseArea(.T., "TOPCONN", "APW", "APW")
    DbGoBottom()
    ConOut(LastRec(), RecCount())
    For nRound := 1 To %(rounds)d
        MemoWrit("%(folder)s/ready" + cValToChar(nRound), "ready")
        While !File("%(folder)s/go" + cValToChar(nRound))
            Sleep(10)
        EndDo
        ConOut(LastRec(), RecCount())
    Next
Return
"""

# Each round: the process tells the test it has moved (a file "readyN"),
# the test appends a row, and the process goes on once the file "goN" is
# there. Waiting for files touches no database.
NEW_ROWS_READER = """
User Function Main()
    Local nSeen := 1
    DbUseArea(.T., "TOPCONN", "APX", "APX")
    DbGoTop()
    Round(1)
    DbSkip()
    While !Eof()
        nSeen++
        DbSkip()
    EndDo
    ConOut("walk", nSeen, LastRec())
    Round(2)
    DbGoTo(LastRec())
    ConOut("goto", RecNo(), APX->X_N)
    Round(3)
    DbGoBottom()
    ConOut("bottom", RecNo(), APX->X_N)
    Round(4)
    nSeen := 0
    DbGoTop()
    While !Eof()
        nSeen++
        DbSkip()
    EndDo
    ConOut("again", nSeen)
Return

Static Function Round(nRound)
    MemoWrit("%(folder)s/ready" + cValToChar(nRound), "ready")
    While !File("%(folder)s/go" + cValToChar(nRound))
        Sleep(10)
    EndDo
Return
"""


# A payment process beside a long transaction of another process (BUSY_HOLDER):
# the title's record is locked before the transaction starts, the other
# writes meet it.
BUSY_WRITER = """
User Function Main()
    Local oErr
    DbUseArea(.T., "TOPCONN", "SE1", "SE1")
    ConOut(RecLock("SE1", .F.))
    SE1->E1_SALDO := 42.5
    MemoWrit("%(folder)s/locked", "locked")
    WaitFile("%(folder)s/held")
    Begin Sequence
        Begin Transaction
            If TCSqlExec("INSERT INTO STEPS VALUES ('not reached')") < 0
                ConOut("transaction:", TCSqlError())
            Else
                ConOut("not reached")
            EndIf
        End Transaction
    Recover Using oErr
        ConOut("transaction:", oErr:Description)
    End Sequence
    DbUseArea(.T., "TOPCONN", "SZ5", "SZ5")
    Try
        DbAppend()
        SZ5->Z5_NOTA := "not reached"
    Catch oErr
        ConOut("append:", oErr:Description)
    EndTry
    MemoWrit("%(folder)s/unlocking", "unlocking")
    SE1->(MsUnlock())
    ConOut("saldo", TCSqlQuery("SELECT E1_SALDO FROM SE1")[1]:E1_SALDO)
Return
""" + WAIT_FILE

# It works (rather than sleeps: a transaction lets the write lock go while
# its program waits) while it holds the database.
BUSY_HOLDER = """
User Function Main()
    Local nStart := Seconds()
    DbUseArea(.T., "TOPCONN", "SE5", "SE5")
    Begin Transaction
        DbAppend()
        SE5->E5_VALOR := 10
        DbCommit()
        MemoWrit("%(folder)s/held", "held")
        While !File("%(folder)s/unlocking") .And. Seconds() - nStart < 30
        EndDo
        nStart := Seconds()
        While Seconds() - nStart < 1.5
        EndDo
    End Transaction
    ConOut("committed")
Return
"""


# A transaction that has written (an append of its own, a balance) and then
# waits in RecLock for a table another process holds; that process appends
# to the transaction's table and writes its record back while the
# transaction waits, both needing the database's write lock.
TRANSFER = """
User Function Main()
    Local nStart, lLocked, nMine
    WaitFile("%(folder)s/locked")
    DbUseArea(.T., "TOPCONN", "TRM", "TRM")
    DbUseArea(.T., "TOPCONN", "TRA", "TRA")
    DbUseArea(.T., "TOPCONN", "TRL", "TRL")
    Begin Transaction
        RecLock("TRM", .T.)
        TRM->M_VALOR := 5
        nMine := TRM->(RecNo())
        TRM->(MsUnlock())
        RecLock("TRA", .F.)
        TRA->T_SALDO := TRA->T_SALDO + 5
        TRA->(MsUnlock())
        MemoWrit("%(folder)s/waiting", "waiting")
        nStart := Seconds()
        lLocked := RecLock("TRL", .F.)
        ConOut(lLocked, Seconds() - nStart < 10, nMine)
        TRL->L_COD := "T"
        TRL->(MsUnlock())
    End Transaction
Return
""" + WAIT_FILE

LOCK_HOLDER = """
User Function Main()
    DbUseArea(.T., "TOPCONN", "TRL", "TRL")
    RecLock("TRL", .F.)
    TRL->L_COD := "P"
    MemoWrit("%(folder)s/locked", "locked")
    WaitFile("%(folder)s/waiting")
    Sleep(200)
    DbUseArea(.T., "TOPCONN", "TRM", "TRM")
    DbAppend()
    TRM->M_VALOR := 7
    DbCommit()
    ConOut("appended", RecNo())
    Sleep(300)
    TRL->(MsUnlock())
Return
""" + WAIT_FILE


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

    def rounds(self, proc, folder, rounds, who, failures, after=lambda: None):
        """Round by round: waits for the process's file "readyN", runs the
        round's statements (SQL and arguments) on the database, then lets the
        process go on (the file "goN")."""
        for number, statements in enumerate(rounds, 1):
            ready = os.path.join(folder, "ready%d" % number)
            deadline = time.time() + 60
            while not os.path.exists(ready) and time.time() < deadline and proc.poll() is None:
                time.sleep(0.01)
            if not os.path.exists(ready):
                failures.append("the %s process did not reach round %d" % (who, number))
                proc.kill()
                return
            con = sqlite3.connect(self.db, timeout=5, isolation_level=None)
            try:
                for sql, args in statements:
                    con.execute(sql, args).fetchall()
            finally:
                con.close()
            after()
            open(os.path.join(folder, "go%d" % number), "w").close()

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


def file_lock_covers_its_table(r, failures):
    holder = r.start(FILE_LOCKER)
    seen = {}
    for step, wanted in (("both", [".F.", ".F."]), ("sa1 only", [".F.", ".T."]), ("none", [".T.", ".T."])):
        if not r.wait_step(step):
            failures.append("the file-lock holder did not reach step %r" % step)
            break
        seen[step] = r.run(LOCK_PROBE, timeout="0.3")
        if seen[step] != wanted:
            failures.append("locks of SA1 and SB1 while the holder keeps %s: %r, not %r" % (step, seen[step], wanted))
        r.step("probed " + step)
    out, err = holder.communicate(timeout=120)
    if holder.returncode != 0 or out.split() != [".T.", ".T.", "{8}"]:
        failures.append("FLOCK of SA1 then DBRLOCK(8) of SB1 answered %r %r" % (out, err))
    print("file lock: holder %r, probes %r" % (out.split(), seen))


def record_locks_between_processes(r, failures):
    folder = tempfile.mkdtemp(dir=r.tmp)
    holder = r.start(RECORD_HOLDER % {"folder": folder})
    deadline = time.time() + 60
    while not os.path.exists(os.path.join(folder, "held")) and time.time() < deadline and holder.poll() is None:
        time.sleep(0.01)
    held = r.run(RECORD_PROBE % {"mark": "A"}, timeout="0.3")
    codes = [code.strip() for code, in r.query("SELECT C1_COD FROM SC1 ORDER BY R_E_C_N_O_")]
    open(os.path.join(folder, "probed"), "w").close()
    out, err = holder.communicate(timeout=120)
    if holder.returncode != 0:
        failures.append("the record holder failed: %r" % err)
    after = r.run(RECORD_PROBE % {"mark": "B"}, timeout="0.3")
    if held != [".F.", ".F.", ".T.", ".F."] or codes != ["", "", "A3"]:
        failures.append("beside a transaction holding records 1 and 2, the probe locked %r and stored %r" %
                        (held, codes))
    if after != [".T.", ".T.", ".T.", ".T."]:
        failures.append("after the transaction the probe locked %r" % (after,))
    print("record locks: beside the transaction %r (stored %r), after it %r" % (held, codes, after))


def lastrec_after_concurrent_appends(r, failures):
    procs = [r.start(APPEND_MANY % {"appends": APPENDS, "who": who}) for who in range(PROCESSES)]
    if not r.wait_step("appending", PROCESSES):
        failures.append("the appending processes did not start")
    r.step("append")
    if not r.wait_step("appended", PROCESSES, seconds=240):
        failures.append("the appending processes did not finish")
    r.step("count")
    answers = []
    for p in procs:
        out, err = p.communicate(timeout=300)
        if p.returncode != 0:
            failures.append("an appending process failed: %r" % err)
            continue
        answers.append(out.split())
    stored = r.query("SELECT COUNT(*) FROM APN")[0][0]
    total = str(PROCESSES * APPENDS)
    if stored != PROCESSES * APPENDS:
        failures.append("the table holds %r rows, not %s" % (stored, total))
    for words in answers:
        if words[:2] != [total, total]:
            failures.append("LASTREC and RECCOUNT after the appends answered %r, not %s" % (words[:2], total))
    print("appends: %d processes x %d, LASTREC RECCOUNT RECNO %r" % (PROCESSES, APPENDS, answers))


def lastrec_sees_a_commit_between_calls(r, failures):
    rounds = [
        ("insert", ["INSERT INTO APW (W_N) VALUES (1)"]),
        ("insert after a checkpoint emptied the WAL",
         ["PRAGMA wal_checkpoint(TRUNCATE)", "INSERT INTO APW (W_N) VALUES (2)", "INSERT INTO APW (W_N) VALUES (3)"]),
        ("delete", ["DELETE FROM APW WHERE R_E_C_N_O_ = (SELECT MAX(R_E_C_N_O_) FROM APW)"]),
    ]
    folder = tempfile.mkdtemp(dir=r.tmp)
    proc = r.start(LASTREC_WATCHER % {"rounds": len(rounds), "folder": folder})
    expected = [r.query("SELECT COUNT(*) FROM APW")[0][0]]
    r.rounds(proc, folder, [[(sql, ()) for sql in statements] for name, statements in rounds], "watching", failures,
             lambda: expected.append(r.query("SELECT COUNT(*) FROM APW")[0][0]))
    out, err = proc.communicate(timeout=120)
    if proc.returncode != 0:
        failures.append("the watching process failed: %r" % err)
        return
    lines = [line.split() for line in out.splitlines()]
    for number, (line, count) in enumerate(zip(lines, expected)):
        if line != [str(count), str(count)]:
            what = rounds[number - 1][0] if number else "the first call"
            failures.append("LASTREC and RECCOUNT after %s answered %r, not %d" % (what, line, count))
    if len(lines) != len(expected):
        failures.append("the watching process printed %r" % out)
    print("commits between calls: counts %r, LASTREC RECCOUNT %r" % (expected, lines))


def moved_areas_reach_new_rows(r, failures):
    con = sqlite3.connect(r.db, timeout=5, isolation_level=None)
    try:
        con.execute("CREATE TABLE APX (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ', "
                    "X_N INTEGER)")
        con.execute("INSERT INTO APX (X_N) VALUES (1), (2), (3)")
    finally:
        con.close()
    folder = tempfile.mkdtemp(dir=r.tmp)
    proc = r.start(NEW_ROWS_READER % {"folder": folder})
    appended = [[4, 5], [6], [7], [8]]
    r.rounds(proc, folder, [[("INSERT INTO APX (X_N) VALUES (?)", (n,)) for n in values] for values in appended],
             "reading", failures)
    out, err = proc.communicate(timeout=120)
    lines = [line.split() for line in out.splitlines()]
    wanted = [["walk", "5", "5"], ["goto", "6", "6"], ["bottom", "7", "7"], ["again", "8"]]
    if proc.returncode != 0 or lines != wanted:
        failures.append("an area that moved before the appends answered %r, not %r (%r)" % (lines, wanted, err))
    print("rows appended while the area had moved: %r" % (lines,))


def busy_database(r, failures):
    folder = tempfile.mkdtemp(dir=r.tmp)
    writer = r.start(BUSY_WRITER % {"folder": folder}, timeout="0.3")
    deadline = time.time() + 60
    while not os.path.exists(os.path.join(folder, "locked")) and time.time() < deadline and writer.poll() is None:
        time.sleep(0.01)
    holder = r.start(BUSY_HOLDER % {"folder": folder})
    out, err = writer.communicate(timeout=120)
    held, held_err = holder.communicate(timeout=120)
    busy = "database is busy: database is locked"
    wanted = [".T.", "transaction: " + busy, "append: " + busy, "saldo 42.5"]
    if writer.returncode != 0 or out.splitlines() != wanted:
        failures.append("writes beside another process's transaction answered %r, not %r (%r)" % (out, wanted, err))
    if holder.returncode != 0 or held.split() != ["committed"]:
        failures.append("the holding transaction answered %r %r" % (held, held_err))
    print("busy database: %r" % (out.splitlines(),))


def transaction_beside_a_lock_holder(r, failures):
    folder = tempfile.mkdtemp(dir=r.tmp)
    holder = r.start(LOCK_HOLDER % {"folder": folder}, timeout="20")
    transfer = r.start(TRANSFER % {"folder": folder}, timeout="20")
    held, held_err = holder.communicate(timeout=120)
    out, err = transfer.communicate(timeout=120)
    words = out.split()
    if transfer.returncode != 0 or words[:2] != [".T.", ".T."]:
        failures.append("the transaction's RecLock beside a writer answered %r (%r)" % (out, err))
        return
    mine = int(words[2])
    theirs = held.split()
    if holder.returncode != 0 or theirs[:1] != ["appended"] or int(theirs[1]) == mine:
        failures.append("the holder's append beside the transaction answered %r (%r)" % (held, held_err))
    stored = dict(r.query("SELECT R_E_C_N_O_, M_VALOR FROM TRM"))
    wanted = {mine: 5}
    if len(theirs) == 2:
        wanted[int(theirs[1])] = 7
    balance = r.query("SELECT T_SALDO FROM TRA")[0][0]
    code = r.query("SELECT L_COD FROM TRL")[0][0]
    if stored != wanted or balance != 5 or code.strip() != "T":
        failures.append("after the transaction: movements %r (not %r), balance %r, code %r" % (stored, wanted, balance,
                                                                                             code))
    print("transaction beside a lock holder: %r, holder %r, movements %r" % (words, theirs, stored))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    failures = []
    checks = [counter_between_processes, lock_of_a_killed_process, recno_after_interleaved_appends,
              record_locks_between_processes, file_lock_covers_its_table, lastrec_after_concurrent_appends,
              lastrec_sees_a_commit_between_calls, moved_areas_reach_new_rows, busy_database,
              transaction_beside_a_lock_holder]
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
