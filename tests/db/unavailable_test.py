#!/usr/bin/env python3
"""A database that cannot be opened or written is an error, not a no-op.

morlac runs a program on a file that is no database, and (as a user without
write permission) on a database file it may only read. Each run warns once,
the first work-area operation fails with "cannot open database <path>:
<cause>" (TRY catches it), and an uncaught one ends the run with status 1;
the read-only database is left unchanged.
"""
import argparse
import os
import shutil
import sqlite3
import subprocess
import sys
import tempfile

sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import report  # noqa: E402

PROGRAM = """
User Function Main()
    Local oErr
    Try
        DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    Catch oErr
        ConOut("caught", oErr:Description)
    EndTry
    DbUseArea(.T., "TOPCONN", "T", "T")
    DbAppend()
    ConOut("not reached")
Return
"""


def check_run(failures, name, command, db_path, cause):
    proc = subprocess.run(command, capture_output=True, text=True, timeout=60)
    message = "cannot open database %s: %s" % (db_path, cause)
    if proc.returncode != 1:
        failures.append("%s: exit status %d, not 1" % (name, proc.returncode))
    if proc.stdout.splitlines() != ["caught " + message]:
        failures.append("%s: output %r" % (name, proc.stdout))
    if proc.stderr.splitlines() != ["Warning: " + message, "Error: " + message]:
        failures.append("%s: standard error %r" % (name, proc.stderr))
    print("%s: %s" % (name, proc.stderr.splitlines()[-1:] or "nothing on standard error"))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        os.chmod(tmp, 0o755)
        source = os.path.join(tmp, "program.prw")
        with open(source, "w") as f:
            f.write(PROGRAM)
        os.chmod(source, 0o644)

        junk = os.path.join(tmp, "junk.db")
        with open(junk, "w") as f:
            f.write("this is a text file, not a database\n" * 200)
        check_run(failures, "not a database", [args.morlac, "run", source, "--db-path", junk], junk,
                  "file is not a database")

        readonly = os.path.join(tmp, "readonly.db")
        con = sqlite3.connect(readonly)
        con.execute("CREATE TABLE T (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ')")
        con.commit()
        con.close()
        os.chmod(readonly, 0o444)
        command = [args.morlac, "run", source, "--db-path", readonly]
        if os.geteuid() == 0:
            # root writes any file: the run goes as an unprivileged user.
            setpriv = shutil.which("setpriv")
            if not setpriv:
                print("read-only database: skipped (running as root without setpriv)")
                command = None
            else:
                command = [setpriv, "--reuid=65534", "--regid=65534", "--clear-groups"] + command
        if command:
            check_run(failures, "read-only database", command, readonly, "attempt to write a readonly database")
            con = sqlite3.connect(readonly)
            tables = [row[0] for row in con.execute("SELECT name FROM sqlite_master WHERE type = 'table'")]
            rows = con.execute("SELECT COUNT(*) FROM T").fetchone()[0]
            con.close()
            if "SA1" in tables or rows != 0:
                failures.append("the read-only database changed: tables %r, %d rows" % (tables, rows))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
