#!/usr/bin/env python3
"""Runs the work-area benchmark (workarea.prw through morlac) and its floor
(sqlite_floor, the same work through the sqlite3 C API) on fresh databases in
a temporary folder, and prints each phase with the ratio to the floor:
appends, a DBSKIP pass, a keyed order and seeks, a DBSKIP pass in that order,
and an order of a numeric field and seeks of numbers.

  python3 bench/db/run.py --morlac build/src/cli/morlac --floor build/bench/db/sqlite_floor

With --repeat N the two run by turns N times and each phase keeps its best
time, which steadies the figures on a shared machine; --morlac may be given
more than once to set builds side by side (they take turns at going first).
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def phases(output):
    out = {}
    for line in output.splitlines():
        parts = line.split()
        if len(parts) >= 2 and parts[0] != "checksum":
            out[parts[0]] = float(parts[1])
        elif parts and parts[0] == "checksum":
            out["checksum"] = " ".join(parts[1:])
    return out


def timed(command):
    start = time.time()
    result = subprocess.run(command, capture_output=True, text=True, check=True)
    found = phases(result.stdout)
    found["total"] = time.time() - start
    if "select" in found and "skip" in found:
        found["select+skip"] = found["select"] + found["skip"]
    return found


def keep_best(best, found):
    for name, value in found.items():
        if name == "checksum" or name not in best:
            best[name] = value
        else:
            best[name] = min(best[name], value)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True, action="append")
    parser.add_argument("--floor", required=True)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    ours = {path: {} for path in args.morlac}
    floor = {}
    for turn in range(args.repeat):
        # The builds take turns at going first.
        for path in args.morlac[turn % len(args.morlac):] + args.morlac[:turn % len(args.morlac)]:
            with tempfile.TemporaryDirectory() as tmp:
                keep_best(ours[path], timed([path, "run", os.path.join(HERE, "workarea.prw"), "--db-path",
                                             os.path.join(tmp, "morlac.db")]))
        with tempfile.TemporaryDirectory() as tmp:
            keep_best(floor, timed([args.floor, os.path.join(tmp, "floor.db")]))
    status = 0
    for path, a in ours.items():
        b = floor
        if len(ours) > 1:
            print(path)
        if a.get("checksum") != b.get("checksum"):
            # A build that reads some phase's records otherwise (an older
            # one) is still timed; its figures are for the phases it agrees on.
            print("checksums differ:", a.get("checksum"), b.get("checksum"))
            status = 1
        rows = [("append 100,000", a["append"], b["append"]),
                ("select + DBSKIP pass", a["select+skip"], b["select+skip"]),
                ("keyed order + 10,000 seeks", a["seek"], b["seek"]),
                ("DBSKIP pass in key order", a["keywalk"], b["keywalk"]),
                ("numeric order + 10,000 seeks", a["numseek"], b["numseek"]),
                ("whole run", a["total"], b["total"])]
        print("%-28s %10s %10s %7s" % ("phase", "morlac s", "floor s", "ratio"))
        for name, x, y in rows:
            print("%-28s %10.3f %10.3f %7.2f" % (name, x, y, x / y if y else float("inf")))
        print("selection alone: %.4f s, DBSKIP pass alone: %.4f s" % (a["select"], a["skip"]))
    return status


if __name__ == "__main__":
    sys.exit(main())
