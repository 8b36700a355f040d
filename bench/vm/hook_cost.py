#!/usr/bin/env python3
"""Shows what the debugger hook costs a VM that has no debugger attached.

Usage: bench/vm/hook_cost.py --morlac build/src/cli/morlac
                             --baseline build-nohook/src/cli/morlac
                             [--repeat 7] [--count] [workload ...]

The baseline is the same tree built with the hook left out:
  cmake -S . -B build-nohook -G Ninja -DCMAKE_BUILD_TYPE=Release \
        -DMORLAC_TESTS=OFF -DMORLAC_BENCH=OFF \
        -DCMAKE_CXX_FLAGS=-DMORLAC_VM_NO_DEBUG_HOOK
  cmake --build build-nohook --target morlac
Each workload of this folder (NAME.prw) runs under both binaries, the two
alternating so that a change in the machine's load hits both alike; a run's
time is the best wall-clock time of --repeat runs. The ratio is the hooked
time over the baseline's: 1.00 means no cost.

With --count, each workload runs once under each binary inside valgrind's
cachegrind and the executed instructions are compared instead: a figure that
does not depend on the machine's load, and in which a test made before every
instruction would show as several percent.
"""
import argparse
import os
import re
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# The CPU-bound workloads, where a cost per instruction would show most.
DEFAULT = ["fib", "loop", "method_call", "aadd_sum", "concat", "lookup"]


def timed(cmd):
    start = time.perf_counter()
    proc = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        raise RuntimeError(f"{' '.join(cmd)} failed: {proc.stderr.strip()}")
    return elapsed, proc.stdout


def instructions(cmd):
    proc = subprocess.run(["valgrind", "--tool=cachegrind", "--cache-sim=no",
                           "--cachegrind-out-file=/dev/null"] + cmd,
                          capture_output=True, text=True, timeout=3600)
    found = re.search(r"I\s+refs:\s+([\d,]+)", proc.stderr)
    if proc.returncode != 0 or not found:
        raise RuntimeError(f"{' '.join(cmd)} under cachegrind failed: {proc.stderr.strip()[-300:]}")
    return int(found.group(1).replace(",", "")), proc.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--baseline", required=True)
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--count", action="store_true", help="compare instruction counts (valgrind)")
    parser.add_argument("workloads", nargs="*", default=DEFAULT)
    opts = parser.parse_args()

    unit = "instr." if opts.count else "s"
    print(f"{'workload':<12} {'hooked ' + unit:>15} {'no hook ' + unit:>16} {'ratio':>7}")
    ratios = []
    for name in opts.workloads:
        prw = os.path.join(HERE, name + ".prw")
        best = {"hooked": None, "baseline": None}
        outputs = {}
        for _ in range(1 if opts.count else opts.repeat):
            for label, binary in (("hooked", opts.morlac), ("baseline", opts.baseline)):
                measured, out = (instructions if opts.count else timed)([binary, "run", prw])
                outputs[label] = out
                if best[label] is None or measured < best[label]:
                    best[label] = measured
        if outputs["hooked"] != outputs["baseline"]:
            print(f"{name:<12} outputs differ")
            return 1
        ratio = best["hooked"] / best["baseline"]
        ratios.append(ratio)
        if opts.count:
            print(f"{name:<12} {best['hooked']:15,} {best['baseline']:16,} {ratio:7.4f}")
        else:
            print(f"{name:<12} {best['hooked']:15.3f} {best['baseline']:16.3f} {ratio:7.4f}")
    if ratios:
        mean = 1.0
        for r in ratios:
            mean *= r
        mean **= 1.0 / len(ratios)
        print(f"{'geo. mean':<12} {'':>15} {'':>16} {mean:7.4f}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
