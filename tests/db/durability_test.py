#!/usr/bin/env python3
"""Durability of committed record updates.

A `morlac run` loops over a table, rewriting each record under RECLOCK /
MSUNLOCK with two fields that must always agree. The test kills it with
SIGKILL in the middle of the loop, then opens the database and checks that
every record is intact: the table is whole, each record's fields agree, and
the committed passes form one unbroken wave (records 1..k one pass ahead of
the rest), so no committed update was lost or half written.

A second run appends records inside BEGIN TRANSACTION and is killed with
SIGKILL before the block ends: none of the block's records is in the table,
only the one committed before it.
"""
import argparse
import os
import signal
import sqlite3
import subprocess
import sys
import tempfile
import time

RECORDS = 200

PROGRAM = """
User Function Main()
    Local nPass, nRec
    DbCreate("DUR", {{"D_ID", "N", 6, 0}, {"D_PASS", "N", 9, 0}, {"D_CHECK", "C", 20, 0}})
    For nRec := 1 To %(records)d
        DbAppend()
        DUR->D_ID := nRec
        DUR->D_PASS := 0
        DUR->D_CHECK := "pass 0"
        DbCommit()
    Next
    For nPass := 1 To 100000
        For nRec := 1 To %(records)d
            DbGoTo(nRec)
            RecLock("DUR", .F.)
            DUR->D_PASS := nPass
            DUR->D_CHECK := "pass " + AllTrim(Str(nPass))
            MsUnlock()
        Next
    Next
Return
"""

TRANSACTION = """
User Function Main()
    Local i
    DbCreate("TRX", {{"T_N", "N", 9, 0}})
    DbAppend()
    TRX->T_N := 0
    DbCommit()
    Begin Transaction
        For i := 1 To 100000000
            DbAppend()
            TRX->T_N := i
            DbCommit()
            If i == 500
                MemoWrit("%(ready)s", "ready")
            EndIf
        Next
    End Transaction
Return
"""


def passes(db_path):
    con = sqlite3.connect(db_path, timeout=5)
    try:
        return con.execute("SELECT D_PASS FROM DUR ORDER BY R_E_C_N_O_").fetchall()
    except sqlite3.Error:
        return []
    finally:
        con.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "durability.prw")
        db_path = os.path.join(tmp, "dur.db")
        with open(source, "w") as f:
            f.write(PROGRAM % {"records": RECORDS})
        proc = subprocess.Popen([args.morlac, "run", source, "--db-path", db_path],
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
        # Wait until a few passes are committed, then kill mid-loop.
        deadline = time.time() + 60
        while time.time() < deadline and proc.poll() is None:
            rows = passes(db_path)
            if len(rows) == RECORDS and max(r[0] for r in rows) >= 3:
                break
            time.sleep(0.05)
        if proc.poll() is not None:
            print("FAIL: the program ended before it was killed:", proc.stderr.read().decode(errors="replace"))
            return 1
        time.sleep(0.137)
        proc.send_signal(signal.SIGKILL)
        proc.wait()

        con = sqlite3.connect(db_path)
        failures = []
        if con.execute("PRAGMA integrity_check").fetchone()[0] != "ok":
            failures.append("integrity check failed")
        rows = con.execute("SELECT R_E_C_N_O_, D_ID, D_PASS, D_CHECK, D_E_L_E_T_ FROM DUR ORDER BY R_E_C_N_O_").fetchall()
        con.close()
        if len(rows) != RECORDS:
            failures.append("expected %d records, found %d" % (RECORDS, len(rows)))
        for recno, ident, pass_no, check, deleted in rows:
            if ident != recno or check != "pass %d" % pass_no or deleted != " ":
                failures.append("record %d torn: %r" % (recno, (ident, pass_no, check, deleted)))
        wave = [r[2] for r in rows]
        if wave:
            top = wave[0]
            drops = [i for i in range(1, len(wave)) if wave[i] != wave[i - 1]]
            if top < 3 or len(drops) > 1 or (drops and wave[drops[0]] != top - 1) or min(wave) < top - 1:
                failures.append("committed passes are not one unbroken wave: %r" % wave)
        print("durability: %d records intact after SIGKILL at pass %d" % (len(rows), max(wave) if wave else -1))
        killed_inside_a_transaction(args.morlac, tmp, failures)
        for f in failures:
            print("FAIL:", f)
        print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
        return 1 if failures else 0


def killed_inside_a_transaction(morlac, tmp, failures):
    source = os.path.join(tmp, "transaction.prw")
    db_path = os.path.join(tmp, "trx.db")
    ready = os.path.join(tmp, "trx.ready")
    with open(source, "w") as f:
        f.write(TRANSACTION % {"ready": ready})
    proc = subprocess.Popen([morlac, "run", source, "--db-path", db_path],
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)
    deadline = time.time() + 60
    while time.time() < deadline and proc.poll() is None and not os.path.exists(ready):
        time.sleep(0.01)
    if proc.poll() is not None or not os.path.exists(ready):
        failures.append("the transaction's program did not reach its 500th append: %s" %
                        proc.stderr.read().decode(errors="replace"))
        proc.kill()
        return
    proc.send_signal(signal.SIGKILL)
    proc.wait()
    con = sqlite3.connect(db_path)
    try:
        rows = con.execute("SELECT T_N FROM TRX").fetchall()
    finally:
        con.close()
    if rows != [(0,)]:
        failures.append("after SIGKILL inside BEGIN TRANSACTION the table holds %d rows: %r" % (len(rows), rows[:5]))
    print("transaction: %d rows after SIGKILL inside the block" % len(rows))


if __name__ == "__main__":
    sys.exit(main())
