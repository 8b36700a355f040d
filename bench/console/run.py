#!/usr/bin/env python3
"""Printing lines into a file: a program that prints 1,000,000 lines with
ConOut (the line number among its arguments) against the same lines through
printf in C, both with standard output redirected to a file in a temporary
folder. Runs alternate, morlac then printf, in pairs; the table shows the
best time of each and the median ratio of the pairs (start-up included).
With --instructions, cachegrind counts the instructions of one run of each.

  python3 bench/console/run.py --morlac build/src/cli/morlac --floor build/bench/console/printf_floor
"""
import argparse
import os
import statistics
import subprocess
import sys
import tempfile
import time

PROGRAM = """User Function Imprime()
Local nLinha
For nLinha := 1 To %d
    ConOut("linha", nLinha, "do lote")
Next
Return
"""


def timed(command, output, cwd):
    with open(output, "wb") as out:
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, stdout=out, stdin=subprocess.DEVNULL, check=True)
        return time.perf_counter() - start


def instructions(command, output, cwd):
    with open(output, "wb") as out:
        run = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null",
                              *command], cwd=cwd, stdout=out, stderr=subprocess.PIPE, text=True, check=True)
    for line in run.stderr.splitlines():
        if "I   refs:" in line or "I refs:" in line:
            return int(line.split(":")[1].replace(",", "").strip())
    raise RuntimeError("no instruction count: " + run.stderr[-500:])


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--floor", required=True, help="bench/console/printf_floor, built with the benchmarks")
    parser.add_argument("--lines", type=int, default=1000000)
    parser.add_argument("--pairs", type=int, default=15)
    parser.add_argument("--instructions", action="store_true")
    args = parser.parse_args()
    morlac = os.path.abspath(args.morlac)
    floor = os.path.abspath(args.floor)
    with tempfile.TemporaryDirectory(prefix="morlac-bench-") as tmp:
        source = os.path.join(tmp, "print.prw")
        with open(source, "w") as f:
            f.write(PROGRAM % args.lines)
        ours_command = [morlac, "run", source]
        floor_command = [floor, str(args.lines)]
        ours_out, floor_out = os.path.join(tmp, "ours.log"), os.path.join(tmp, "floor.log")
        ours, peer = [], []
        for _ in range(args.pairs):
            ours.append(timed(ours_command, ours_out, tmp))
            peer.append(timed(floor_command, floor_out, tmp))
        with open(ours_out, "rb") as a, open(floor_out, "rb") as b:
            if a.read() != b.read():
                print("the two outputs differ")
                return 1
        size = os.path.getsize(ours_out) / (1 << 20)
        ratios = [x / y for x, y in zip(ours, peer)]
        print("%d lines (%.1f MiB) into a file, %d pairs" % (args.lines, size, args.pairs))
        print("%-28s %9s %9s" % ("", "best s", "median s"))
        print("%-28s %9.3f %9.3f" % ("morlac ConOut", min(ours), statistics.median(ours)))
        print("%-28s %9.3f %9.3f" % ("printf", min(peer), statistics.median(peer)))
        print("median ratio of the pairs: %.2f (best %.2f, worst %.2f)" % (statistics.median(ratios), min(ratios),
                                                                            max(ratios)))
        if args.instructions:
            a = instructions(ours_command, ours_out, tmp)
            b = instructions(floor_command, floor_out, tmp)
            print("instructions: morlac %d, printf %d, ratio %.2f" % (a, b, a / b))
    return 0


if __name__ == "__main__":
    sys.exit(main())
