#!/usr/bin/env python3
"""A query's area over the products table of 1,000,000 records
(bench/db/scale_setup.prw) beside the sqlite3 shell on the same file, in one
run: the query's first row (DbUseArea over TCGenQry, and a BeginSql block,
opened, their first row's fields read, closed: the mean of 10,000) beside the
shell's first row of the same query (LIMIT 1; 10,000 of them in one shell,
timed from outside less an empty run's time), and a full walk (open, every row's three fields
read, DbSkip to EOF) beside the shell printing every row of it to
/dev/null. Then, inside the program, what needs the whole answer: RECCOUNT
in the middle of a walk, DbGoBottom, and a DbSkip(-1) from there.

  python3 bench/db/query_area.py --morlac build/src/cli/morlac --repeat 3

The program times itself (Seconds()); the shell times its statements
(.timer). With --repeat N the two run by turns N times and each figure
keeps its best.
"""
import argparse
import os
import re
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROWS = 1000000
QUERY = "SELECT B1_COD, B1_DESC, B1_PRV1 FROM SB1 WHERE B1_FILIAL = '01'"

PROGRAM = """
User Function Main()
    Local nStart, nRows := 0, nSum := 0, cCod, i
    nStart := Seconds()
    For i := 1 To %(opens)d
        DbUseArea(.T., "TOPCONN", TCGenQry(, , "%(query)s"), "QRY", .F., .T.)
        cCod := QRY->B1_COD + QRY->B1_DESC + Str(QRY->B1_PRV1)
        QRY->(DbCloseArea())
    Next
    ConOut("first", (Seconds() - nStart) / %(opens)d)

    nStart := Seconds()
    For i := 1 To %(opens)d
        BeginSql Alias "QRY"
            SELECT B1_COD, B1_DESC, B1_PRV1 FROM SB1 WHERE B1_FILIAL = '01'
        EndSql
        cCod := QRY->B1_COD + QRY->B1_DESC + Str(QRY->B1_PRV1)
        QRY->(DbCloseArea())
    Next
    ConOut("beginsql", (Seconds() - nStart) / %(opens)d)

    nStart := Seconds()
    DbUseArea(.T., "TOPCONN", TCGenQry(, , "%(query)s"), "QRY", .F., .T.)
    While !QRY->(Eof())
        cCod := QRY->B1_COD
        cCod := QRY->B1_DESC
        nSum += QRY->B1_PRV1
        nRows++
        QRY->(DbSkip())
    EndDo
    ConOut("walk", Seconds() - nStart)
    QRY->(DbCloseArea())

    DbUseArea(.T., "TOPCONN", TCGenQry(, , "%(query)s"), "QRY", .F., .T.)
    QRY->(DbSkip(1000))
    nStart := Seconds()
    nRows := QRY->(RecCount())
    ConOut("reccount", Seconds() - nStart)
    nStart := Seconds()
    QRY->(DbGoBottom())
    QRY->(DbSkip(-1))
    ConOut("bottom", Seconds() - nStart)
    ConOut("checksum", nRows, nSum, QRY->(RecNo()))
Return
"""

# How many times the first row is asked for (each an open and a close);
# --opens sets it (1 for a build that copies the whole answer at the open).
OPENS = 10000


def shell_seconds(db, script, timed):
    """The script's seconds: by the shell's timer, or from outside less an
    empty run's."""
    text = ".output /dev/null\n" + (".timer on\n" if timed else "") + script
    start = time.perf_counter()
    run = subprocess.run(["sqlite3", db], input=text, text=True, check=True, capture_output=True)
    outside = time.perf_counter() - start
    if not timed:
        return outside
    return sum(float(t) for t in re.findall(r"Run Time: real ([0-9.]+)", run.stdout + run.stderr))


def shell_figures(db, opens):
    base = shell_seconds(db, "SELECT count(*) FROM sqlite_master;\n", False)
    first = shell_seconds(db, (QUERY + " LIMIT 1;\n") * opens, False)
    return {"first": max(first - base, 0) / opens, "walk": shell_seconds(db, QUERY + ";\n", True)}


def program_seconds(morlac, db, source):
    out = subprocess.run([morlac, "run", source, "--db-path", db], capture_output=True, text=True,
                         check=True).stdout
    found = {}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] == "checksum":
            found["checksum"] = " ".join(parts[1:])
        elif len(parts) == 2:
            found[parts[0]] = float(parts[1])
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--opens", type=int, default=OPENS)
    args = parser.parse_args()
    opens = args.opens
    ours, shell = {}, {}
    with tempfile.TemporaryDirectory() as tmp:
        db = os.path.join(tmp, "products.db")
        subprocess.run([args.morlac, "run", os.path.join(HERE, "scale_setup.prw"), "--db-path", db], check=True,
                       capture_output=True, env=dict(os.environ, ROWS=str(ROWS)))
        source = os.path.join(tmp, "query.prw")
        with open(source, "w") as f:
            f.write(PROGRAM % {"query": QUERY, "opens": opens})
        for _ in range(args.repeat):
            for name, value in program_seconds(args.morlac, db, source).items():
                ours[name] = value if name == "checksum" else min(ours.get(name, value), value)
            for name, seconds in shell_figures(db, opens).items():
                shell[name] = min(shell.get(name, seconds), seconds)
    print("%-10s %10s %10s %8s" % ("phase", "morlac ms", "shell ms", "ratio"))
    print("(first, beginsql: one open and first row, the mean of %d; the shell's timed from outside, less "
          "an empty run's start)" % opens)
    for name, peer in (("first", "first"), ("beginsql", "first"), ("walk", "walk"), ("reccount", None),
                       ("bottom", None)):
        mine = ours[name] * 1000
        if peer:
            theirs = shell[peer] * 1000
            print("%-10s %10.3f %10.3f %8.2f" % (name, mine, theirs, mine / theirs if theirs else 0))
        else:
            print("%-10s %10.3f %10s %8s" % (name, mine, "", ""))
    print("checksum", ours["checksum"])


if __name__ == "__main__":
    main()
