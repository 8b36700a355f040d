#!/usr/bin/env python3
"""A transaction that waits for a record another program holds never keeps
the database's write lock while it waits, whatever orders, temporary tables
and areas its program has.

Each case is a pair of programs on a database of its own. The holder locks
an account (RecLock), waits until the other program is about to lock it
too, keeps it a moment longer, then writes it back (MsUnlock, which needs
the write lock). The other program, in BEGIN TRANSACTION, appends a
movement (its first write, which takes the write lock), does what the case
adds, and locks the same account: it must get it as soon as the holder
lets go (RecLock .T.), and the holder's write-back must not wait for the
transaction. Kept through the wait, the write lock would make the
transaction's RecLock answer .F. after the whole lock timeout and hold the
holder's MsUnlock as long. After both, every write of both is stored.

The cases: no order; an order SQLite keeps with an index; orders SQLite
cannot compute (UPPER, STRZERO, DESCEND, a function of the program's),
kept in a table of keys; an order made inside the transaction, either
kind; a query's rows walked across the transaction, or opened inside it; a
temporary table of the program's own SQL written inside it; a trigger
that writes another table; a table that does not count its record numbers;
two aliases of one table; a filter. And one a transaction cannot keep
aside: a table made by raw SQL inside it, whose RecLock raises "transaction
lost" at once instead of waiting. (A query's rows are copied at the
block's next write; a query closed inside leaves no copy.)

And a transaction that waits for a job it started, the job writing a
record back (its MsUnlock needs the write lock): the transaction's program
lets the write lock go while it waits, so the job ends, and the
transaction's changes are made again once it goes on.
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import case_folder, report, run_at_once  # noqa: E402

TIMEOUT = "10"  # ZELVO_LOCK_TIMEOUT: what a transaction keeping the write lock would wait

SETUP = """
User Function Main()
    Local i
    DbCreate("TRA", {{"T_COD", "C", 6, 0}, {"T_SALDO", "N", 12, 2}})
    DbCreate("TRM", {{"M_COD", "C", 6, 0}, {"M_VALOR", "N", 12, 2}})
    DbCreate("TRL", {{"L_COD", "C", 6, 0}})
    For i := 1 To 3
        RecLock("TRA", .T.)
        TRA->T_COD := StrZero(i, 6)
        TRA->T_SALDO := 100
        MsUnlock()
        RecLock("TRM", .T.)
        TRM->M_COD := "m" + StrZero(i, 5)
        TRM->M_VALOR := i
        MsUnlock()
    Next
    TCSqlExec("CREATE TABLE TRN (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT DEFAULT ' ', N_VALOR REAL)")
    TCSqlExec("CREATE TRIGGER TRM_LOG AFTER INSERT ON TRM WHEN %(trigger)s BEGIN " + ;
              "INSERT INTO TRL (L_COD) VALUES ('t' || NEW.R_E_C_N_O_); END")
Return
"""

WAIT_FILE = """
Static Function WaitFile(cName)
    While !File(cName)
        Sleep(5)
    EndDo
Return
"""

HOLDER = """
User Function Main()
    Local nStart
    DbUseArea(.T., "TOPCONN", "TRA", "TRA")
    DbGoTo(1)
    RecLock("TRA", .F.)
    MemoWrit("%(folder)s/held", "held")
    WaitFile("%(folder)s/waiting")
    Sleep(300)
    TRA->T_SALDO := TRA->T_SALDO + 1
    nStart := Seconds()
    MsUnlock()
    ConOut("unlock", Seconds() - nStart < 5)
Return
""" + WAIT_FILE

TRANSACTION = """
User Function Main()
    Local lLocked, nStart, oError, cAnswer := ""
    %(before)s
    WaitFile("%(folder)s/held")
    DbUseArea(.T., "TOPCONN", "TRA", "TRA")
    DbGoTo(1)
    DbSelectArea("TRM")
    Begin Sequence
    Begin Transaction
        RecLock("TRM", .T.)
        TRM->M_COD := "mnew"
        TRM->M_VALOR := 5
        TRM->(MsUnlock())
        %(inside)s
        MemoWrit("%(folder)s/waiting", "waiting")
        nStart := Seconds()
        lLocked := TRA->(RecLock("TRA", .F.))
        cAnswer := cValToChar(lLocked) + " " + cValToChar(Seconds() - nStart < 5) + " " + cValToChar(%(after)s)
        TRA->T_SALDO := TRA->T_SALDO - 5
        TRA->(MsUnlock())
    End Transaction
    Recover Using oError
        cAnswer := "lost " + cValToChar(Seconds() - nStart < 5) + " " + Left(oError:Description, 16)
    End Sequence
    ConOut(cAnswer)
Return

Static Function MYKEY(cCode)
Return Upper(cCode) + "x"
""" + WAIT_FILE

QUERY_WALK = """
    BeginSql Alias "QRY"
        SELECT T_COD FROM TRA ORDER BY T_COD
    EndSql
    QRY->(DbSkip())
"""


def ordered(tag, key, sought):
    """A case of an order in use before the transaction: its key, and the
    movement the transaction appends found by it after the wait."""
    return ('DbSelectArea("TRM")\n    OrdCreate("TRM", "%s", "%s")\n    DbGoTop()' % (tag, key), "",
            'TRM->(DbSeek(%s)) .And. TRM->M_VALOR == 5' % sought)


# Each case: what its program does before the transaction, inside it after
# the first write, and what must hold once it has waited.
CASES = {
    "no order": ("", "", ".T."),
    "an indexed order": ordered("TRMCOD", "M_COD", '"mnew"'),
    "UPPER order": ordered("TRMUP", "Upper(M_COD)", '"MNEW"'),
    "STRZERO order": ordered("TRMZ", "StrZero(M_VALOR, 10)", '"0000000005"'),
    "DESCEND order": ordered("TRMD", "Descend(M_COD)", 'Descend("mnew")'),
    "order of the program's function": ordered("TRMF", "MYKEY(M_COD)", '"MNEWx"'),
    "indexed order made inside": ("", 'OrdCreate("TRM", "TRMCOD", "M_COD")\n        TRM->(DbGoTop())',
                                  'TRM->(DbSeek("mnew")) .And. TRM->M_VALOR == 5'),
    "UPPER order made inside": ("", 'OrdCreate("TRM", "TRMUP", "Upper(M_COD)")\n        TRM->(DbGoTop())',
                                'TRM->(DbSeek("MNEW")) .And. TRM->M_VALOR == 5'),
    "query across it": (QUERY_WALK, "QRY->(DbSkip())", 'QRY->T_COD == "000003"'),
    "query opened inside": ("", QUERY_WALK, 'QRY->(DbSkip(), T_COD) == "000003"'),
    "query copied and closed inside": ("", QUERY_WALK + 'TRM->(RecLock("TRM", .T.))\n        TRM->M_COD := "mq"\n'
                                       '        TRM->(MsUnlock())\n        QRY->(DbCloseArea())', ".T."),
    "temporary table written inside": ('TCSqlExec("CREATE TEMP TABLE TMPX (A TEXT)")',
                                       'TCSqlExec("INSERT INTO TMPX VALUES (\'a\')")',
                                       'Len(TCSqlQuery("SELECT A FROM TMPX")) == 1'),
    "trigger": ("", "", ".T."),
    "table that does not count its numbers": ("", 'RecLock("TRN", .T.)\n        TRN->N_VALOR := 3\n'
                                                  '        TRN->(MsUnlock())', "TRN->N_VALOR == 3"),
    "two aliases of one table": ('DbUseArea(.T., "TOPCONN", "TRM", "TRM2")\n    TRM2->(DbGoTop())',
                                 "TRM2->(DbSkip())", 'TRM2->M_COD == "m00002"'),
    "filter": ('DbSelectArea("TRM")\n    DbSetFilter({|| TRM->M_VALOR >= 0}, "M_VALOR >= 0")', "", ".T."),
    "table made inside": ("", 'TCSqlExec("CREATE TABLE TRX (A TEXT)")', ".T."),
}

# What the transaction prints: its RecLock's answer, whether it came at
# once, and what must hold after; a block that cannot be kept aside is lost
# without waiting.
ANSWERS = {name: ".T. .T. .T." for name in CASES}
ANSWERS["table made inside"] = "lost .T. transaction lost"


def run_case(morlac, tmp, name):
    folder, db, source = case_folder(tmp, name)
    env = dict(os.environ, ZELVO_LOCK_TIMEOUT=TIMEOUT)

    setup = source("setup.prw", SETUP % {"trigger": "1" if name == "trigger" else "0"})
    subprocess.run([morlac, "run", setup, "--db-path", db], check=True, capture_output=True, timeout=120, env=env)
    before, inside, after = CASES[name]
    holder = subprocess.Popen([morlac, "run", source("holder.prw", HOLDER % {"folder": folder}), "--db-path", db],
                              stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    transaction = subprocess.Popen(
        [morlac, "run", source("transaction.prw", TRANSACTION % {"folder": folder, "before": before, "inside": inside,
                                                 "after": after}),
         "--db-path", db], stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True, env=env)
    failures = []
    try:
        held, held_err = holder.communicate(timeout=120)
        answer, answer_err = transaction.communicate(timeout=120)
    except subprocess.TimeoutExpired:
        holder.kill()
        transaction.kill()
        return ["%s: the programs did not end" % name]
    if transaction.returncode != 0 or answer.strip() != ANSWERS[name]:
        failures.append("%s: the transaction answered %r, not %r (%s)" % (name, answer.strip(), ANSWERS[name],
                                                                         answer_err.strip()))
    if holder.returncode != 0 or held.split() != ["unlock", ".T."]:
        failures.append("%s: the holder's write-back waited (%r %s)" % (name, held.strip(), held_err.strip()))
    # What both wrote: the holder's +1, and the transaction's -5 and its
    # movement unless it was lost.
    check = subprocess.run(["sqlite3", db, "SELECT T_SALDO FROM TRA WHERE R_E_C_N_O_ = 1; "
                            "SELECT count(*) FROM TRM WHERE M_COD = 'mnew'; SELECT count(*) FROM TRL; "
                            "SELECT count(*) FROM TRN;"], capture_output=True, text=True)
    lost = ANSWERS[name].startswith("lost")
    wanted = ["101.0", "0", "0", "0"] if lost else ["96.0", "1", "1" if name == "trigger" else "0",
                                                     "1" if "numbers" in name else "0"]
    if check.returncode == 0 and check.stdout.split() != wanted:
        failures.append("%s: stored %r, not %r" % (name, check.stdout.split(), wanted))
    return failures


JOB = """
User Function Main()
    Local nStart
    DbSelectArea("TRM")
    Begin Transaction
        RecLock("TRM", .T.)
        TRM->M_COD := "mnew"
        TRM->M_VALOR := 5
        TRM->(MsUnlock())
        nStart := Seconds()
        StartJob("U_WriteBack", GetEnvServer(), .T.)
        ConOut("job", Seconds() - nStart < 5, TRM->M_VALOR)
        RecLock("TRM", .F.)
        TRM->M_VALOR := 6
        TRM->(MsUnlock())
    End Transaction
Return

User Function WriteBack()
    DbUseArea(.T., "TOPCONN", "TRL", "TRL")
    RecLock("TRL", .T.)
    TRL->L_COD := "job"
    MsUnlock()
Return
"""


def job_inside_transaction(morlac, tmp):
    _, db, source = case_folder(tmp, "job")
    env = dict(os.environ, ZELVO_LOCK_TIMEOUT=TIMEOUT)
    setup, job = source("setup.prw", SETUP % {"trigger": "0"}), source("job.prw", JOB)
    subprocess.run([morlac, "run", setup, "--db-path", db], check=True, capture_output=True, timeout=120, env=env)
    try:
        run = subprocess.run([morlac, "run", job, "--db-path", db], capture_output=True,
                             text=True, timeout=30, env=env)
    except subprocess.TimeoutExpired:
        return ["a job inside a transaction: the job and its parent wait for each other"]
    stored = subprocess.run(["sqlite3", db, "SELECT M_VALOR FROM TRM WHERE M_COD = 'mnew'; "
                             "SELECT L_COD FROM TRL"], capture_output=True, text=True).stdout.split()
    if run.returncode != 0 or run.stdout.split() != ["job", ".T.", "5"] or stored != ["6.0", "job"]:
        return ["a job inside a transaction: %r, stored %r (%s)" % (run.stdout, stored, run.stderr.strip())]
    return []


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--only", action="append")
    args = parser.parse_args()
    names = args.only or list(CASES)
    with tempfile.TemporaryDirectory() as tmp:
        checks = {name: (lambda name=name: run_case(args.morlac, tmp, name)) for name in names}
        if not args.only:
            checks["job"] = lambda: job_inside_transaction(args.morlac, tmp)
        failures = run_at_once(checks)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
