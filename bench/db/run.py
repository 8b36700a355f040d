#!/usr/bin/env python3
"""Runs the work-area benchmark (workarea.prw through morlac) and its floor
(sqlite_floor, the same work through the sqlite3 C API) on fresh databases in
a temporary folder, and prints each phase with the ratio to the floor.

  python3 bench/db/run.py --morlac build/src/cli/morlac --floor build/bench/db/sqlite_floor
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--floor", required=True)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        start = time.time()
        ours = subprocess.run([args.morlac, "run", os.path.join(HERE, "workarea.prw"), "--db-path",
                               os.path.join(tmp, "morlac.db")], capture_output=True, text=True, check=True)
        ours_total = time.time() - start
        start = time.time()
        floor = subprocess.run([args.floor, os.path.join(tmp, "floor.db")], capture_output=True, text=True, check=True)
        floor_total = time.time() - start
    a, b = phases(ours.stdout), phases(floor.stdout)
    if a.get("checksum") != b.get("checksum"):
        print("checksums differ:", a.get("checksum"), b.get("checksum"))
        return 1
    rows = [("append 100,000", a["append"], b["append"]),
            ("select + DBSKIP pass", a["select"] + a["skip"], b["select+skip"]),
            ("keyed order + 10,000 seeks", a["seek"], b["seek"]),
            ("whole run", ours_total, floor_total)]
    print("%-28s %10s %10s %7s" % ("phase", "morlac s", "floor s", "ratio"))
    for name, x, y in rows:
        print("%-28s %10.3f %10.3f %7.2f" % (name, x, y, x / y if y else float("inf")))
    print("selection of 100,000 rows alone: %.3f s" % a["select"])
    return 0


if __name__ == "__main__":
    sys.exit(main())
