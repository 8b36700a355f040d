#!/usr/bin/env python3
"""Transfers between hot accounts, with their locks taken in a random order
beside the same transfers taking the lower account first. Six programs run
for --seconds, each transfer in BEGIN TRANSACTION: two accounts of twenty
drawn at random, each locked with RecLock (in the order drawn, or the lower
one first), one unit moved between them and the movement appended; a
RecLock that answers .F. leaves the block (BREAK rolls it back) and the
program draws again. Taken in a random order, two transfers may wait for
each other; one of them must give up at once (the lock timeout is the
default 5 s). Prints the transfers made and given up in each mode, and the
random mode's transfers over the ordered mode's; then checks every total:
each account's balance is its opening balance plus what the movements
moved in and out, and there are as many movements as transfers.

  python3 bench/db/transfers.py --morlac build/src/cli/morlac --seconds 20 --repeat 3

--morlac may be given more than once to set builds side by side; each mode
runs on a fresh copy of the accounts, by turns, --repeat times (each figure
keeps its best run).
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import tempfile
import time

ACCOUNTS = 20
PROGRAMS = 6
OPENING = 1000

SETUP = """
User Function Main()
    Local i
    DbCreate("ACC", {{"A_COD", "C", 6, 0}, {"A_SALDO", "N", 12, 2}})
    DbCreate("MOV", {{"M_FROM", "N", 4, 0}, {"M_TO", "N", 4, 0}})
    For i := 1 To %(accounts)d
        RecLock("ACC", .T.)
        ACC->A_COD := StrZero(i, 6)
        ACC->A_SALDO := %(opening)d
        MsUnlock()
    Next
Return
"""

TRANSFER = """
User Function Main()
    Local nDone := 0, nGivenUp := 0, nAt := %(seed)d, nFrom, nTo, nFirst, nSecond, lDone
    DbUseArea(.T., "TOPCONN", "ACC", "ACC")
    DbUseArea(.T., "TOPCONN", "MOV", "MOV")
    MemoWrit("%(folder)s/ready%(who)d", "ready")
    While !File("%(folder)s/go")
        Sleep(1)
    EndDo
    While (nDone + nGivenUp) %% 20 != 0 .Or. !File("%(folder)s/stop")
        nAt := (nAt * 48271) %% 2147483647
        nFrom := nAt %% %(accounts)d + 1
        nAt := (nAt * 48271) %% 2147483647
        nTo := nAt %% (%(accounts)d - 1) + 1
        If nTo >= nFrom
            nTo++
        EndIf
        nFirst := If(%(ordered)s, Min(nFrom, nTo), nFrom)
        nSecond := If(%(ordered)s, Max(nFrom, nTo), nTo)
        lDone := .F.
        Begin Sequence
            Begin Transaction
                ACC->(DbGoTo(nFirst))
                If !ACC->(RecLock("ACC", .F.))
                    Break
                EndIf
                ACC->A_SALDO := ACC->A_SALDO + If(nFirst == nFrom, -1, 1)
                ACC->(DbGoTo(nSecond))
                If !ACC->(RecLock("ACC", .F.))
                    Break
                EndIf
                ACC->A_SALDO := ACC->A_SALDO + If(nSecond == nFrom, -1, 1)
                MOV->(RecLock("MOV", .T.))
                MOV->M_FROM := nFrom
                MOV->M_TO := nTo
                MOV->(MsUnlock())
            End Transaction
            lDone := .T.
        End Sequence
        If lDone
            nDone++
        Else
            nGivenUp++
        EndIf
    EndDo
    ConOut(nDone, nGivenUp)
Return
"""


def write(path, text):
    with open(path, "w") as f:
        f.write(text)


def run_once(morlac, folder, source_db, ordered, seconds):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    db = os.path.join(folder, "accounts.db")
    shutil.copy(source_db, db)
    procs = []
    try:
        for who in range(PROGRAMS):
            source = os.path.join(folder, "transfer%d.prw" % who)
            write(source, TRANSFER % {"folder": folder, "who": who, "seed": 12345 + 7919 * who,
                                      "accounts": ACCOUNTS, "ordered": ".T." if ordered else ".F."})
            procs.append(subprocess.Popen([morlac, "run", source, "--db-path", db], stdout=subprocess.PIPE,
                                          stderr=subprocess.PIPE, text=True))
        deadline = time.time() + 60
        while not all(os.path.exists(os.path.join(folder, "ready%d" % w)) for w in range(PROGRAMS)):
            if time.time() > deadline or any(p.poll() is not None for p in procs):
                raise RuntimeError("the transfer programs did not get ready")
            time.sleep(0.01)
        open(os.path.join(folder, "go"), "w").close()
        time.sleep(seconds)
        open(os.path.join(folder, "stop"), "w").close()
        done = given_up = 0
        for p in procs:
            out, err = p.communicate(timeout=120)
            if p.returncode != 0:
                raise RuntimeError("a transfer program failed: %s" % err)
            words = out.split()
            done += int(words[0])
            given_up += int(words[1])
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
    con = sqlite3.connect(db)
    try:
        moved = dict(con.execute("SELECT A.R_E_C_N_O_, A.A_SALDO - %d - "
                                 "(SELECT COUNT(*) FROM MOV WHERE M_TO = A.R_E_C_N_O_) + "
                                 "(SELECT COUNT(*) FROM MOV WHERE M_FROM = A.R_E_C_N_O_) FROM ACC AS A" % OPENING))
        movements = con.execute("SELECT COUNT(*) FROM MOV").fetchone()[0]
    finally:
        con.close()
    exact = all(v == 0 for v in moved.values()) and movements == done
    return done, given_up, exact


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True, action="append")
    parser.add_argument("--seconds", type=float, default=20)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        source_db = os.path.join(tmp, "source.db")
        setup = os.path.join(tmp, "setup.prw")
        write(setup, SETUP % {"accounts": ACCOUNTS, "opening": OPENING})
        subprocess.run([args.morlac[0], "run", setup, "--db-path", source_db], check=True, capture_output=True)
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        best = {}
        for turn in range(args.repeat):
            for morlac in args.morlac:
                for ordered in (True, False):
                    done, given_up, exact = run_once(morlac, folder, source_db, ordered, args.seconds)
                    mode = "lower first" if ordered else "random order"
                    print("  turn %d %-40s %-12s transfers %7d  given up %6d  totals %s" %
                          (turn + 1, morlac, mode, done, given_up, "exact" if exact else "WRONG"), flush=True)
                    key = (morlac, mode)
                    old = best.get(key, (0, 0, True))
                    best[key] = (max(done, old[0]), given_up if done >= old[0] else old[1], exact and old[2])
        print("%d programs, %d accounts, %.0f s (best of %d)" % (PROGRAMS, ACCOUNTS, args.seconds, args.repeat))
        for morlac in args.morlac:
            ordered = best[(morlac, "lower first")]
            random = best[(morlac, "random order")]
            print("  %-40s lower first %7d (given up %d)  random %7d (given up %d)  random x %.2f  totals %s" %
                  (morlac, ordered[0], ordered[1], random[0], random[1], random[0] / max(ordered[0], 1),
                   "exact" if ordered[2] and random[2] else "WRONG"))


if __name__ == "__main__":
    main()
