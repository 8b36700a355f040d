#!/usr/bin/env python3
"""A transaction waiting for a record another program holds, per kind of
order and area of the transaction's program. The holder locks an account,
keeps it HOLD seconds once the transaction is about to lock it, then writes
it back (MsUnlock, which needs the database's write lock); the transaction,
having appended a movement (its first write), locks the account. Beside
each kind its floor, the transaction with no order and no other area: how
long the RecLock waited and how long the holder's write-back took, each a
median of --pairs pairs. A transaction that kept the write lock through its
wait would wait the whole lock timeout and hold the write-back as long.

  python3 bench/db/transaction_pair.py --morlac build/src/cli/morlac --pairs 5

--morlac may be given more than once to set builds side by side.
"""
import argparse
import os
import statistics
import subprocess
import tempfile
import time

HOLD = 0.3
TIMEOUT = "5"

SETUP = """
User Function Main()
    Local i
    DbCreate("TRA", {{"T_COD", "C", 6, 0}, {"T_SALDO", "N", 12, 2}})
    DbCreate("TRM", {{"M_COD", "C", 6, 0}, {"M_VALOR", "N", 12, 2}})
    For i := 1 To 1000
        RecLock("TRM", .T.)
        TRM->M_COD := "m" + StrZero(i, 5)
        TRM->M_VALOR := i
        MsUnlock()
    Next
    RecLock("TRA", .T.)
    TRA->T_SALDO := 100
    MsUnlock()
Return
"""

HOLDER = """
User Function Main()
    Local nStart
    DbUseArea(.T., "TOPCONN", "TRA", "TRA")
    RecLock("TRA", .F.)
    MemoWrit("%(folder)s/held", "held")
    While !File("%(folder)s/waiting")
        Sleep(2)
    EndDo
    Sleep(%(hold)d)
    TRA->T_SALDO := TRA->T_SALDO + 1
    nStart := Seconds()
    MsUnlock()
    ConOut(Seconds() - nStart)
Return
"""

TRANSACTION = """
User Function Main()
    Local nStart, lLocked
    DbSelectArea("TRM")
    %(kind)s
    While !File("%(folder)s/held")
        Sleep(2)
    EndDo
    DbUseArea(.T., "TOPCONN", "TRA", "TRA")
    Begin Transaction
        RecLock("TRM", .T.)
        TRM->M_COD := "mnew"
        TRM->M_VALOR := 5
        TRM->(MsUnlock())
        MemoWrit("%(folder)s/waiting", "waiting")
        nStart := Seconds()
        lLocked := TRA->(RecLock("TRA", .F.))
        ConOut(Seconds() - nStart, lLocked)
        TRA->T_SALDO := TRA->T_SALDO - 5
        TRA->(MsUnlock())
    End Transaction
Return
"""

KINDS = {
    "no order (floor)": "",
    "indexed order": 'OrdCreate("TRM", "TRMCOD", "M_COD")\n    DbGoTop()',
    "UPPER order": 'OrdCreate("TRM", "TRMUP", "Upper(M_COD)")\n    DbGoTop()',
    "STRZERO order": 'OrdCreate("TRM", "TRMZ", "StrZero(M_VALOR, 10)")\n    DbGoTop()',
    "DESCEND order": 'OrdCreate("TRM", "TRMD", "Descend(M_COD)")\n    DbGoTop()',
    "query walked": 'BeginSql Alias "QRY"\n        SELECT M_COD FROM TRM\n    EndSql\n    QRY->(DbSkip())',
    "temporary table": 'TCSqlExec("CREATE TEMP TABLE TMPX AS SELECT * FROM TRM")',
}


def pair(morlac, folder, kind):
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    db = os.path.join(folder, "t.db")
    env = dict(os.environ, ZELVO_LOCK_TIMEOUT=TIMEOUT)

    def source(name, text):
        path = os.path.join(folder, name)
        with open(path, "w") as f:
            f.write(text)
        return path

    subprocess.run([morlac, "run", source("setup.prw", SETUP), "--db-path", db], check=True, capture_output=True,
                   env=env)
    holder = subprocess.Popen([morlac, "run", source("holder.prw", HOLDER % {"folder": folder, "hold": HOLD * 1000}),
                               "--db-path", db], stdout=subprocess.PIPE, text=True, env=env)
    transaction = subprocess.run([morlac, "run", source("tx.prw", TRANSACTION % {"folder": folder,
                                                                                   "kind": KINDS[kind]}),
                                  "--db-path", db], capture_output=True, text=True, env=env)
    unlock = float(holder.communicate(timeout=120)[0].split()[0])
    waited, locked = transaction.stdout.split()
    return float(waited), locked == ".T.", unlock


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True, action="append")
    parser.add_argument("--pairs", type=int, default=5)
    args = parser.parse_args()
    print("a transaction's RecLock on a record held %.1f s after it waits, and the holder's MsUnlock "
          "(seconds, median of %d)" % (HOLD, args.pairs))
    with tempfile.TemporaryDirectory() as folder:
        for morlac in args.morlac:
            print("  " + morlac)
            for kind in KINDS:
                runs = [pair(morlac, folder, kind) for _ in range(args.pairs)]
                waited = statistics.median(r[0] for r in runs)
                unlock = statistics.median(r[2] for r in runs)
                taken = sum(r[1] for r in runs)
                print("    %-20s RecLock %6.3f (.T. %d of %d)  MsUnlock %6.3f" % (kind, waited, taken, len(runs),
                                                                                 unlock))


if __name__ == "__main__":
    main()
