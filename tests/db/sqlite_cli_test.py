#!/usr/bin/env python3
"""A database written by morlac stays readable by the sqlite3 command-line
tool: a program creates and fills a table, then the tool lists its rows.
Skipped (exit status 77) when the tool is not installed."""
import argparse
import os
import shutil
import stat
import subprocess
import sys
import tempfile

PROGRAM = """
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}, {"A1_VENC", "D", 8, 0}})
    RecLock("SA1", .T.)
    SA1->A1_COD := "000001"
    SA1->A1_NOME := "Alpha"
    SA1->A1_VENC := CToD("15/01/2024")
    MsUnlock()
    RecLock("SA1", .T.)
    SA1->A1_COD := "000002"
    SA1->A1_NOME := "Beta"
    MsUnlock()
Return
"""

EXPECTED = "1| |000001|Alpha|20240115\n2| |000002|Beta|\n"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    tool = shutil.which("sqlite3")
    if not tool:
        print("skipped: the sqlite3 command-line tool is not installed")
        return 77
    with tempfile.TemporaryDirectory() as tmp:
        source = os.path.join(tmp, "fill.prw")
        db_path = os.path.join(tmp, "cli.db")
        with open(source, "w") as f:
            f.write(PROGRAM)
        run = subprocess.run([args.morlac, "run", source, "--db-path", db_path], capture_output=True, text=True)
        failures = []
        if run.returncode != 0:
            failures.append("morlac failed: " + run.stderr)
        listed = subprocess.run([tool, db_path, "SELECT * FROM SA1 ORDER BY R_E_C_N_O_;"],
                                capture_output=True, text=True)
        if listed.returncode != 0 or listed.stdout != EXPECTED:
            failures.append("sqlite3 listed %r (status %d, %s), expected %r"
                            % (listed.stdout, listed.returncode, listed.stderr.strip(), EXPECTED))
        mode = stat.S_IMODE(os.stat(db_path).st_mode)
        if mode != 0o600:
            failures.append("database file mode %o, expected 600" % mode)
        for f in failures:
            print("FAIL:", f)
        print("%d passed, %d failed" % (0 if failures else 1, 1 if failures else 0))
        return 1 if failures else 0


if __name__ == "__main__":
    sys.exit(main())
