#!/usr/bin/env python3
"""The work areas at scale: a products table of 1,000,000 records and one of
10,000 (bench/db/scale_setup.prw), and on each the work of bench/db/scale.prw
(open + DbGoTop, DbGoTo, a walk of 100,000 records, a RecLock update, an
append, DbSeek, DbSeek of a number in an order of a numeric field, a walk of
100,000 records in the order by branch and code, a product looked up by an
embedded query with a blank literal, and a walk of up to 100,000 rows of a
query with a blank literal) beside the same statements run by the sqlite3
shell on the same file. Prints each phase's milliseconds at both sizes, the ratio of the
sizes, the ratio to the shell, and each run's peak resident memory above an
empty program's.

  python3 bench/db/scale.py --morlac build/src/cli/morlac --repeat 3 --floor build/bench/db/lookup_floor

--morlac may be given more than once to set builds side by side (the first
one makes the tables; they take turns at running first). Each run works on
a fresh copy of the table's file; --repeat N runs every program N times by
turns and keeps each phase's best time and the lowest peak memory. With --floor (bench/db/lookup_floor) the
look-ups (DbGoTo, DbSeek, DbSeek of a number) are also made through the
sqlite3 C API, one prepared statement bound, stepped and reset a look-up, as
the engine makes them, and set beside the program's; so are the two queries
with a blank literal, each look-up a statement of its own text prepared,
stepped and finalized, as the program's query is, and the walk one statement
stepped.
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PHASES = ["open", "goto", "walk", "update", "append", "seek", "numseek", "keywalk", "blankseek", "blankwalk"]
GOTOS, WALK, UPDATES, APPENDS, SEEKS = 10000, 100000, 1000, 1000, 10000
# How many times each run opens the table (the program stops early once it
# has spent two seconds opening).
OPENS = 1000
# The key of the order of the price, as the engine makes its index.
PRICE_KEY = 'ifnull("B1_PRV1", 0)'


def lehmer(seed=12345):
    while True:
        seed = seed * 48271 % 2147483647
        yield seed


def shell_scripts(rows, key_sql, key_index):
    """What the sqlite3 shell runs for each phase, drawing records and codes
    from the generator in the program's order: (untimed set-up, timed
    statements). The lookups and the walk visit the same rows in one
    statement each (timed by the shell's .timer); opens, updates and appends
    are one statement each, as the program's are (timed from outside)."""
    draws = lehmer()

    def record():
        return next(draws) % rows + 1

    scripts = {}
    scripts["open"] = ("", "".join("PRAGMA table_info(SB1);\nSELECT * FROM SB1 WHERE D_E_L_E_T_ <> '*' "
                                   "ORDER BY rowid LIMIT 1;\n" for _ in range(OPENS)))
    records = [record() for _ in range(GOTOS)]
    scripts["goto"] = ("CREATE TEMP TABLE ids (n INTEGER PRIMARY KEY, r INTEGER);\n" +
                       "".join("INSERT INTO ids (r) VALUES (%d);\n" % r for r in records),
                       "SELECT count(*), sum(length(t.B1_DESC)) FROM ids CROSS JOIN SB1 AS t ON t.rowid = ids.r;\n")
    # Passes over a table shorter than the walk, as the program makes them.
    passes = -(-WALK // rows)
    scripts["walk"] = ("", "SELECT count(*), sum(v) FROM (WITH RECURSIVE p(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                           "FROM p WHERE i < %d) SELECT t.B1_PRV1 AS v FROM p CROSS JOIN SB1 AS t "
                           "WHERE t.D_E_L_E_T_ <> '*' LIMIT %d);\n" % (passes, WALK))
    scripts["update"] = ("", "".join("UPDATE SB1 SET B1_PRV1 = %d.25 WHERE rowid = %d;\n" % (i, record())
                                     for i in range(1, UPDATES + 1)))
    scripts["append"] = ("", "".join("INSERT INTO SB1 (B1_FILIAL, B1_COD, B1_DESC, B1_TIPO, B1_UM, B1_PRV1, "
                                     "B1_DATREF) VALUES ('02', 'N%08d', '', '', '', %d, '');\n" % (i, i)
                                     for i in range(1, APPENDS + 1)))
    codes = ["01P%08d" % (record() * 7919 % rows) for _ in range(SEEKS)]
    scripts["seek"] = ("CREATE TEMP TABLE codes (n INTEGER PRIMARY KEY, c);\n" +
                       "".join("INSERT INTO codes (c) VALUES ('%s');\n" % c for c in codes),
                       "SELECT count(*) FROM codes WHERE (SELECT t.B1_FILIAL || t.B1_COD FROM SB1 AS t WHERE "
                       "%s >= codes.c AND t.D_E_L_E_T_ <> '*' ORDER BY %s, t.rowid LIMIT 1) = codes.c;\n"
                       % (key_sql, key_sql))
    prices = [next(draws) % 1000 + 0.5 for _ in range(SEEKS)]
    scripts["numseek"] = ("CREATE INDEX IF NOT EXISTS price_key ON SB1 (%s);\n"
                          "CREATE TEMP TABLE prices (n INTEGER PRIMARY KEY, p);\n" % PRICE_KEY +
                          "".join("INSERT INTO prices (p) VALUES (%s);\n" % p for p in prices),
                          "SELECT count(*) FROM prices WHERE (SELECT %s FROM SB1 AS t WHERE %s >= prices.p AND "
                          "t.D_E_L_E_T_ <> '*' ORDER BY %s, t.rowid LIMIT 1) = prices.p;\n"
                          % (PRICE_KEY, PRICE_KEY, PRICE_KEY))
    # Through the order's index, row by row as the walk visits them.
    scripts["keywalk"] = ("", "SELECT count(*), sum(v) FROM (WITH RECURSIVE p(i) AS (SELECT 1 UNION ALL SELECT i + 1 "
                              "FROM p WHERE i < %d) SELECT t.B1_PRV1 AS v FROM p CROSS JOIN SB1 AS t INDEXED BY \"%s\" "
                              "WHERE t.D_E_L_E_T_ <> '*' LIMIT %d);\n" % (passes, key_index, WALK))
    # The queries with a blank literal: each look-up a statement of its own.
    blank_codes = ["P%08d" % (record() * 7919 % rows) for _ in range(SEEKS)]
    scripts["blankseek"] = (BLANK_INDEX + ";\n", "".join(BLANK_SEEK % c + ";\n" for c in blank_codes))
    scripts["blankwalk"] = ("", "SELECT count(*), sum(B1_PRV1) FROM (%s LIMIT %d);\n" % (BLANK_WALK, WALK))
    return scripts


# The blank-literal queries of scale.prw, and the index its look-up uses.
BLANK_INDEX = "CREATE INDEX IF NOT EXISTS SB1_COD ON SB1 (B1_FILIAL, B1_COD, D_E_L_E_T_)"
BLANK_SEEK = "SELECT B1_PRV1 FROM SB1 WHERE B1_FILIAL = '01' AND B1_COD = '%s' AND D_E_L_E_T_ = ''"
BLANK_WALK = "SELECT B1_COD, B1_PRV1 FROM SB1 WHERE B1_FILIAL = '01' AND D_E_L_E_T_ = ''"


# The phases the shell times itself: one statement that visits every row
# (each of the blank look-ups' statements timed and summed).
TIMED = {"goto", "walk", "seek", "numseek", "keywalk", "blankseek", "blankwalk"}
# The look-ups lookup_floor makes, with the generator's draws the program
# makes before each phase.
LOOKUPS = {"goto": (GOTOS, 0), "seek": (SEEKS, GOTOS + UPDATES), "numseek": (SEEKS, GOTOS + UPDATES + SEEKS),
           "blankseek": (SEEKS, GOTOS + UPDATES + 2 * SEEKS), "blankwalk": (WALK, 0)}


def floor_time(floor, db, phase, rows):
    """Milliseconds of the phase's look-ups through the C API (a walk's, per
    WALK rows when the query has fewer, as the program's)."""
    count, skip = LOOKUPS[phase]
    out = subprocess.run([floor, db, phase, str(count), str(rows), str(skip)], capture_output=True, text=True,
                         check=True).stdout.split()
    if phase == "blankwalk":
        return float(out[0]) * WALK / max(int(out[1]), 1)
    return float(out[0])


def peak_run(command, env):
    """Runs a command; answers (stdout, peak resident kilobytes)."""
    proc = subprocess.Popen(command, env=env, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    out = proc.stdout.read()
    err = proc.stderr.read()
    _, status, usage = os.wait4(proc.pid, 0)
    proc.returncode = os.waitstatus_to_exitcode(status)
    if proc.returncode != 0:
        raise RuntimeError("%s failed: %s" % (command, err))
    return out, usage.ru_maxrss


def morlac_run(morlac, db, rows):
    env = dict(os.environ, ROWS=str(rows), OPENS=str(OPENS))
    out, peak = peak_run([morlac, "run", os.path.join(HERE, "scale.prw"), "--db-path", db], env)
    found = {"peak": peak}
    for line in out.splitlines():
        parts = line.split()
        if parts and parts[0] in PHASES:
            found[parts[0]] = float(parts[1]) / float(parts[2]) * {"open": OPENS, "goto": GOTOS, "walk": WALK,
                                                                     "update": UPDATES, "append": APPENDS,
                                                                     "seek": SEEKS, "numseek": SEEKS,
                                                                     "keywalk": WALK, "blankseek": SEEKS,
                                                                     "blankwalk": WALK}[parts[0]]
        elif parts and parts[0] == "checksum":
            found["checksum"] = " ".join(parts[1:])
    return found


def shell_time(sqlite3, db, setup, script, timed):
    """Milliseconds of the script: by the shell's timer, or from outside."""
    text = "PRAGMA synchronous=NORMAL;\n" + setup + (".timer on\n" if timed else "") + script
    start = time.perf_counter()
    run = subprocess.run([sqlite3, db], input=text, text=True, check=True, capture_output=True)
    if not timed:
        return (time.perf_counter() - start) * 1000
    return sum(float(line.split()[3]) * 1000 for line in run.stdout.splitlines() if line.startswith("Run Time:"))


def keep_best(best, found):
    for name, value in found.items():
        if name not in best or (name != "checksum" and value < best[name]):
            best[name] = value


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True, action="append")
    parser.add_argument("--sqlite3", default="sqlite3")
    parser.add_argument("--repeat", type=int, default=1)
    parser.add_argument("--rows", type=int, action="append")
    parser.add_argument("--floor", help="bench/db/lookup_floor, for the look-ups through the C API")
    args = parser.parse_args()
    sizes = args.rows or [10000, 1000000]
    with tempfile.TemporaryDirectory() as tmp:
        empty = os.path.join(tmp, "empty.prw")
        with open(empty, "w") as f:
            f.write("User Function Main()\nReturn\n")
        empty_peak = min(peak_run([args.morlac[0], "run", empty], dict(os.environ))[1] for _ in range(3))
        tables, scripts = {}, {}
        for rows in sizes:
            tables[rows] = os.path.join(tmp, "sb1_%d.db" % rows)
            peak_run([args.morlac[0], "run", os.path.join(HERE, "scale_setup.prw"), "--db-path", tables[rows]],
                     dict(os.environ, ROWS=str(rows)))
            key = subprocess.run([args.sqlite3, tables[rows], "SELECT name || '|' || sql FROM sqlite_master WHERE "
                                  "type = 'index' AND tbl_name = 'SB1'"], capture_output=True, text=True,
                                 check=True).stdout
            key_sql = key[key.index("(") + 1:key.rindex(")")]
            scripts[rows] = shell_scripts(rows, key_sql, key[:key.index("|")])
        ours = {(m, rows): {} for m in args.morlac for rows in sizes}
        shell = {rows: {} for rows in sizes}
        capi = {rows: {} for rows in sizes}
        work = os.path.join(tmp, "work.db")
        for turn in range(args.repeat):
            for rows in sizes:
                # The builds take turns at going first: the first run after
                # the shell's and the C API's is the slower one.
                for morlac in args.morlac[turn % len(args.morlac):] + args.morlac[:turn % len(args.morlac)]:
                    shutil.copyfile(tables[rows], work)
                    keep_best(ours[(morlac, rows)], morlac_run(morlac, work, rows))
                shutil.copyfile(tables[rows], work)
                found = {}
                base = min(shell_time(args.sqlite3, work, "", "SELECT count(*) FROM sqlite_master;\n", False)
                           for _ in range(3))
                for phase, (setup, script) in scripts[rows].items():
                    timed = phase in TIMED
                    found[phase] = shell_time(args.sqlite3, work, setup, script, timed) - (0 if timed else base)
                # The query's rows, per WALK rows as the program's figure.
                found["blankwalk"] *= WALK / min(rows, WALK)
                keep_best(shell[rows], found)
                if args.floor:
                    found = {}
                    for phase in LOOKUPS:
                        shutil.copyfile(tables[rows], work)
                        found[phase] = floor_time(args.floor, work, phase, rows)
                    keep_best(capi[rows], found)
    small, large = sizes[0], sizes[-1]
    print("peak resident memory of an empty program: %.1f MB" % (empty_peak / 1024))
    for morlac in args.morlac:
        a, b = ours[(morlac, small)], ours[(morlac, large)]
        if len(args.morlac) > 1:
            print(morlac)
        print("%-12s %12s %12s %7s %12s %12s %7s %9s %9s" % (
            "phase", "ms %d" % small, "ms %d" % large, "ratio", "shell %d" % small, "shell %d" % large,
            "ratio", "x shell", "x shell"))
        for phase in PHASES:
            sa, sb = shell[small][phase], shell[large][phase]
            print("%-12s %12.2f %12.2f %7.2f %12.2f %12.2f %7.2f %9.2f %9.2f" % (
                phase, a[phase], b[phase], b[phase] / a[phase], sa, sb, sb / sa if sa else 0,
                a[phase] / sa if sa else 0, b[phase] / sb if sb else 0))
        print("peak memory above the empty program: %.1f MB (%d rows), %.1f MB (%d rows); found %s and %s" % (
            (a["peak"] - empty_peak) / 1024, small, (b["peak"] - empty_peak) / 1024, large, a.get("checksum"),
            b.get("checksum")))
        if args.floor:
            print("%-12s %12s %12s %9s %9s" % ("look-ups", "C API %d" % small, "C API %d" % large, "x C API",
                                              "x C API"))
            for phase in LOOKUPS:
                ca, cb = capi[small][phase], capi[large][phase]
                print("%-12s %12.2f %12.2f %9.2f %9.2f" % (phase, ca, cb, a[phase] / ca, b[phase] / cb))


if __name__ == "__main__":
    main()
