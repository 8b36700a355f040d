#!/usr/bin/env python3
"""Transactions that wait for each other: one of them gives up at once.

Each transfer locks its first account inside BEGIN TRANSACTION, waits
until every transfer holds its first one, then locks its second: the
accounts are taken in a ring (two transfers in opposite orders, or three
around three accounts), so each waits for the next. One wait of the ring
must find it within about a second: its RecLock answers .F. and its block
is lost (its end raises "transaction lost"), which lets its first account
go, so the others get theirs at once and write both accounts. With the lock
timeout at 20 seconds, waits that never found the ring would answer .F.
only after it, all of them. The rings: two processes, two VMs of one
process (the second a job of the first), three processes.
"""
import argparse
import os
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import case_folder, report, run_at_once  # noqa: E402

TIMEOUT = "20"

SETUP = """
User Function Main()
    Local i
    DbCreate("ACC", {{"A_COD", "C", 6, 0}, {"A_SALDO", "N", 12, 2}})
    For i := 1 To 3
        RecLock("ACC", .T.)
        ACC->A_COD := StrZero(i, 6)
        ACC->A_SALDO := 100
        MsUnlock()
    Next
Return
"""

TRANSFER = """
User Function Main()
%(main)s
Return

User Function Transfer(cWho, nFirst, nSecond, nAll, cFolder)
    Local lGot := .F., nStart, cAnswer, oError
    DbUseArea(.T., "TOPCONN", "ACC", "ACC")
    Begin Sequence
    Begin Transaction
        ACC->(DbGoTo(nFirst))
        ACC->(RecLock("ACC", .F.))
        ACC->A_SALDO := ACC->A_SALDO - 10
        MemoWrit(cFolder + "/first-" + cWho, "held")
        While Len(Directory(cFolder + "/first-*")) < nAll
            Sleep(5)
        EndDo
        nStart := Seconds()
        ACC->(DbGoTo(nSecond))
        lGot := ACC->(RecLock("ACC", .F.))
        cAnswer := cValToChar(lGot) + " " + cValToChar(Seconds() - nStart < 5)
        If lGot
            ACC->A_SALDO := ACC->A_SALDO + 10
        EndIf
    End Transaction
    Recover Using oError
        cAnswer += " " + Left(oError:Description, 16)
    End Sequence
    MemoWrit(cFolder + "/answer-" + cWho, cAnswer)
Return
"""

# Each ring: its programs' main code (by the folder); answers come in files.
RINGS = {
    "two processes": ['U_Transfer("a", 1, 2, 2, "%(folder)s")', 'U_Transfer("b", 2, 1, 2, "%(folder)s")'],
    "two VMs of one process": ['StartJob("U_Transfer", GetEnvServer(), .F., "b", 2, 1, 2, "%(folder)s")\n'
                               '    U_Transfer("a", 1, 2, 2, "%(folder)s")'],
    "three processes": ['U_Transfer("a", 1, 2, 3, "%(folder)s")', 'U_Transfer("b", 2, 3, 3, "%(folder)s")',
                        'U_Transfer("c", 3, 1, 3, "%(folder)s")'],
}


def run_ring(morlac, tmp, name):
    folder, db, source = case_folder(tmp, name)
    env = dict(os.environ, ZELVO_LOCK_TIMEOUT=TIMEOUT)

    subprocess.run([morlac, "run", source("setup.prw", SETUP), "--db-path", db], check=True, capture_output=True,
                   timeout=120, env=env)
    procs = [subprocess.Popen([morlac, "run", source("p%d.prw" % i, TRANSFER % {"main": main % {"folder": folder}}),
                               "--db-path", db], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
             for i, main in enumerate(RINGS[name])]
    failures = []
    for p in procs:
        try:
            out, err = p.communicate(timeout=120)
        except subprocess.TimeoutExpired:
            p.kill()
            out, err = p.communicate()
        if p.returncode != 0:
            failures.append("%s: a program failed: %s" % (name, err.strip()))
    answers = {}
    deadline = time.time() + 30
    members = 3 if name.startswith("three") else 2
    while len(answers) < members and time.time() < deadline:
        for who in "abc"[:members]:
            path = os.path.join(folder, "answer-" + who)
            if who not in answers and os.path.exists(path):
                with open(path) as f:
                    answers[who] = f.read()
        time.sleep(0.05)
    given_up = [who for who, text in answers.items() if text == ".F. .T. transaction lost"]
    went_on = [who for who, text in answers.items() if text == ".T. .T."]
    if len(given_up) != 1 or len(went_on) != members - 1:
        failures.append("%s: the transfers answered %r (one .F. at once and lost, the others .T. at once)" %
                        (name, answers))
    # Every transfer that went on moved 10 from its first account to its
    # second; the one given up moved nothing.
    con = sqlite3.connect(db)
    try:
        total = con.execute("SELECT SUM(A_SALDO) FROM ACC").fetchone()[0]
    finally:
        con.close()
    if total != 300:
        failures.append("%s: the accounts sum to %r, not 300" % (name, total))
    return failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        failures = run_at_once({name: (lambda name=name: run_ring(args.morlac, tmp, name)) for name in RINGS}, 3)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
