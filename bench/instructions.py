#!/usr/bin/env python3
"""Counts the instructions two morlac builds run on each workload.

Usage: bench/instructions.py BASE_MORLAC NEW_MORLAC [--jobs 3]
                             [--valgrind valgrind] [workload.prw ...]

Every workload runs once under each binary with Cachegrind
(`valgrind --tool=cachegrind --cache-sim=no`), and the table shows the
instructions each run executed (Cachegrind's "I refs") and the change from
the first binary to the second, in percent. The count does not depend on
the machine's load, so a change of a tenth of a percent is real; it is the
figure to compare two builds of the run loop by, where wall-clock time
needs many runs side by side. A run that fails, or whose output differs
between the two binaries, is reported instead of a count.

With no workloads named, all of bench/vm/*.prw and bench/anchors/*.prw run.
The last line is the geometric mean of the ratios.
"""
import argparse
import concurrent.futures
import glob
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
I_REFS = re.compile(r"I\s+refs:\s+([\d,]+)")


def count(valgrind, morlac, prw):
    """(instructions, stdout) of one run, or (None, error text)."""
    cmd = [valgrind, "--tool=cachegrind", "--cache-sim=no",
           "--cachegrind-out-file=/dev/null", morlac, "run", prw]
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=1800)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    found = I_REFS.search(proc.stderr)
    if proc.returncode != 0 or not found:
        tail = proc.stderr.strip().splitlines()[-3:]
        return None, "failed (exit %d): %s" % (proc.returncode, " | ".join(tail))
    return int(found.group(1).replace(",", "")), proc.stdout


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base", help="the morlac binary to compare against")
    parser.add_argument("new", help="the morlac binary measured")
    parser.add_argument("workloads", nargs="*", help=".prw files (default: bench/vm and bench/anchors)")
    parser.add_argument("--jobs", type=int, default=3, help="runs at once (default 3)")
    parser.add_argument("--valgrind", default="valgrind")
    opts = parser.parse_args()

    workloads = opts.workloads or (sorted(glob.glob(os.path.join(HERE, "vm", "*.prw")))
                                   + sorted(glob.glob(os.path.join(HERE, "anchors", "*.prw"))))
    runs = [(prw, binary) for prw in workloads for binary in (opts.base, opts.new)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        futures = {run: pool.submit(count, opts.valgrind, run[1], run[0]) for run in runs}
        results = {run: future.result() for run, future in futures.items()}

    name_width = max(len(os.path.relpath(prw, HERE)) for prw in workloads)
    print("%-*s %15s %15s %8s" % (name_width, "workload", "base", "new", "change"))
    logs = []
    for prw in workloads:
        name = os.path.relpath(prw, HERE)
        (base, base_out), (new, new_out) = results[(prw, opts.base)], results[(prw, opts.new)]
        if base is None or new is None:
            print("%-*s %s" % (name_width, name, base_out if base is None else new_out))
            continue
        if base_out != new_out:
            print("%-*s outputs differ" % (name_width, name))
            continue
        logs.append(math.log(new / base))
        print("%-*s %15s %15s %+7.2f%%" % (name_width, name, "{:,}".format(base), "{:,}".format(new),
                                          (new / base - 1) * 100))
    if logs:
        print("%-*s %31s %+7.2f%%" % (name_width, "geometric mean", "",
                                      (math.exp(sum(logs) / len(logs)) - 1) * 100))
    return 0


if __name__ == "__main__":
    sys.exit(main())
