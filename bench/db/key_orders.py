#!/usr/bin/env python3
"""Orders on a computed key at scale: ORDCREATE of the order of branch and
printed price (B1_FILIAL+STR(B1_PRV1,12,2)) on the products table of
bench/db/scale_setup.prw, beside the sqlite3 shell's CREATE INDEX of a plain
column of the same table (B1_COD, B1_PRV1) and of the order's own SQL; then,
in a second program on the same file, the first seek of that order (ORDCREATE
and DbSeek, and the DbSeek alone) beside the first seek of the order of
branch and code, whose key is plain columns. With --instructions the first
seeks are also counted by valgrind's cachegrind (a program that seeks less
the same program without the seek, and with only the program's open).

  python3 bench/db/key_orders.py --morlac build/src/cli/morlac --repeat 3 --instructions

--morlac may be given more than once to set builds side by side (the first
one makes the tables); each ORDCREATE works on a fresh copy of the table's
file, and --repeat N keeps each figure's best of N runs by turns.
"""
import argparse
import os
import shutil
import subprocess
import tempfile

from scale import shell_time

HERE = os.path.dirname(os.path.abspath(__file__))
PRICE_KEY = "B1_FILIAL+STR(B1_PRV1,12,2)"
PLAIN_KEY = "B1_FILIAL+B1_COD"
PLAIN_COLUMNS = ["B1_COD", "B1_PRV1"]


def morlac_run(morlac, db, **env):
    """Runs key_orders.prw; answers {phase: milliseconds}."""
    run = subprocess.run([morlac, "run", os.path.join(HERE, "key_orders.prw"), "--db-path", db],
                         env=dict(os.environ, **env), capture_output=True, text=True, check=True)
    found = {}
    for line in run.stdout.splitlines():
        parts = line.split()
        if len(parts) == 3:
            found[parts[0]] = float(parts[1])
            found[parts[0] + "_found"] = int(parts[2])
    return found


def instructions(morlac, db, tmp, **env):
    """Instructions of one run of key_orders.prw, by cachegrind."""
    out = os.path.join(tmp, "cachegrind.out")
    run = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=" + out, morlac,
                          "run", os.path.join(HERE, "key_orders.prw"), "--db-path", db],
                         env=dict(os.environ, **env), capture_output=True, text=True, check=True)
    for line in run.stderr.splitlines():
        if "I   refs:" in line or "I refs:" in line:
            return int(line.split(":")[1].replace(",", "").strip())
    raise RuntimeError("no instruction count: " + run.stderr)


def keep_best(best, name, value):
    if name not in best or value < best[name]:
        best[name] = value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True, action="append")
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--rows", type=int, action="append")
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    sizes = args.rows or [10000, 1000000]
    with tempfile.TemporaryDirectory() as tmp:
        work = os.path.join(tmp, "work.db")
        best = {rows: {} for rows in sizes}
        for rows in sizes:
            table = os.path.join(tmp, "sb1_%d.db" % rows)
            subprocess.run([args.morlac[0], "run", os.path.join(HERE, "scale_setup.prw"), "--db-path", table],
                           env=dict(os.environ, ROWS=str(rows)), check=True, capture_output=True)
            # A price the table holds, and the code of a record in the middle.
            price = subprocess.run([args.sqlite3, table, "SELECT B1_FILIAL, B1_PRV1, B1_COD FROM SB1 WHERE rowid = %d"
                                    % (rows // 2)], capture_output=True, text=True, check=True).stdout.split("|")
            seeks = {"price": price[0] + "%12.2f" % float(price[1]), "plain": price[0] + price[2].strip()}
            order_sql = None
            for _ in range(args.repeat):
                for morlac in args.morlac:
                    shutil.copyfile(table, work)
                    found = morlac_run(morlac, work, MODE="create", KEY=PRICE_KEY)
                    keep_best(best[rows], (morlac, "create"), found["create"])
                    for name, key in (("price", PRICE_KEY), ("plain", PLAIN_KEY)):
                        found = morlac_run(morlac, work, MODE="first", KEY=key, SEEK=seeks[name])
                        if not found["first_found"]:
                            raise RuntimeError("%s: the first seek of %s found nothing" % (morlac, key))
                        for phase in ("first", "seek1"):
                            keep_best(best[rows], (morlac, name, phase), found[phase])
                        if args.instructions and (morlac, name, "count") not in best[rows]:
                            counts = [instructions(morlac, work, tmp, MODE=mode, KEY=key, SEEK=seeks[name])
                                      for mode in ("first", "open")]
                            best[rows][(morlac, name, "count")] = counts[0] - counts[1]
                    if order_sql is None:
                        sql = subprocess.run([args.sqlite3, work, "SELECT sql FROM sqlite_master WHERE type = 'index' "
                                              "AND tbl_name = 'SB1' AND sql LIKE '%printf%'"], capture_output=True, text=True,
                                             check=True).stdout.strip()
                        order_sql = sql[sql.index("(") + 1:sql.rindex(")")] if sql else ""
                for column in PLAIN_COLUMNS:
                    shutil.copyfile(table, work)
                    keep_best(best[rows], ("shell", column),
                              shell_time(args.sqlite3, work, "", "CREATE INDEX plain ON SB1 (%s);\n" % column, True))
                if order_sql:
                    shutil.copyfile(table, work)
                    keep_best(best[rows], ("shell", "order"),
                              shell_time(args.sqlite3, work, "", "CREATE INDEX own ON SB1 (%s);\n" % order_sql, True))
        for rows in sizes:
            b = best[rows]
            print("%d rows (milliseconds)" % rows)
            for column in PLAIN_COLUMNS:
                print("  shell CREATE INDEX on %-28s %10.2f" % (column, b[("shell", column)]))
            if ("shell", "order") in b:
                print("  shell CREATE INDEX on the order's SQL      %10.2f" % b[("shell", "order")])
            for morlac in args.morlac:
                print("  %s" % morlac)
                print("    ORDCREATE %-30s %10.2f  (%.2f x B1_COD, %.2f x B1_PRV1)" % (
                    PRICE_KEY, b[(morlac, "create")], b[(morlac, "create")] / b[("shell", "B1_COD")],
                    b[(morlac, "create")] / b[("shell", "B1_PRV1")]))
                for phase, title in (("first", "ORDCREATE + first DbSeek"), ("seek1", "first DbSeek alone")):
                    price, plain = b[(morlac, "price", phase)], b[(morlac, "plain", phase)]
                    print("    %-28s price %10.4f  plain %10.4f  ratio %.2f" % (title, price, plain, price / plain))
                if args.instructions:
                    price, plain = b[(morlac, "price", "count")], b[(morlac, "plain", "count")]
                    print("    first DbSeek, instructions   price %10d  plain %10d  ratio %.2f" % (price, plain,
                                                                                             price / plain))


if __name__ == "__main__":
    main()
