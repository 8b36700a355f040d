#!/usr/bin/env python3
"""Runs each workload under morlac and under Lua 5.4 and prints the ratio.

Usage: bench/vm/run.py [--morlac build/src/cli/morlac] [--lua lua5.4]
                       [--repeat 3] [workload ...]

Every workload is a pair NAME.prw / NAME.lua that prints the same checksum;
a differing checksum is reported instead of a ratio. The time of a run is
the best wall-clock time of --repeat runs, start-up included. Last, the
start-up time of `morlac run empty.prw` is shown beside that of an empty
process (`true`), the floor any command pays on the machine.
"""
import argparse
import os
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
# Every NAME.prw with a NAME.lua beside it is a workload.
WORKLOADS = sorted(f[:-4] for f in os.listdir(HERE)
                   if f.endswith(".prw") and os.path.exists(os.path.join(HERE, f[:-4] + ".lua")))


def best_time(cmd, repeat):
    best, out, err = None, None, None
    for _ in range(repeat):
        start = time.perf_counter()
        try:
            proc = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
        except subprocess.TimeoutExpired:
            return None, "", "timed out after 300 s"
        elapsed = time.perf_counter() - start
        if proc.returncode != 0:
            return None, proc.stdout, proc.stderr.strip()
        if best is None or elapsed < best:
            best = elapsed
        out, err = proc.stdout, proc.stderr.strip()
    return best, out, err


def main():
    parser = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(HERE))
    parser.add_argument("--morlac", default=os.path.join(root, "build", "src", "cli", "morlac"))
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("workloads", nargs="*", default=WORKLOADS)
    opts = parser.parse_args()
    if not os.path.exists(opts.morlac):
        print(f"no morlac binary at {opts.morlac} (build first, or pass --morlac)")
        return 1

    print(f"{'workload':<10} {'morlac s':>9} {'lua s':>7} {'ratio':>6}  checksum")
    failed = False
    for name in opts.workloads:
        prw = os.path.join(HERE, name + ".prw")
        lua = os.path.join(HERE, name + ".lua")
        m_time, m_out, m_err = best_time([opts.morlac, "run", prw], opts.repeat)
        l_time, l_out, l_err = best_time([opts.lua, lua], opts.repeat)
        if m_time is None or l_time is None:
            why = m_err if m_time is None else l_err
            print(f"{name:<10} {'-':>9} {'-':>7} {'n/a':>6}  failed: {why}")
            failed = True
            continue
        checksum = m_out.strip()
        if checksum != l_out.strip():
            print(f"{name:<10} {m_time:9.3f} {l_time:7.3f} {'n/a':>6}  differs: morlac {checksum[:40]!r}"
                  f" lua {l_out.strip()[:40]!r}")
            failed = True
            continue
        shown = checksum if len(checksum) <= 30 else checksum[:27] + "..."
        print(f"{name:<10} {m_time:9.3f} {l_time:7.3f} {m_time / l_time:6.2f}  {shown}")

    empty = os.path.join(HERE, "empty.prw")
    # A few milliseconds vary with whatever else the machine does: take the
    # best of many runs.
    start_time, _, err = best_time([opts.morlac, "run", empty], max(opts.repeat, 100))
    if start_time is None:
        print(f"start-up: failed: {err}")
        failed = True
    else:
        # What starting any process costs on this machine, for comparison.
        floor, _, _ = best_time(["true"], max(opts.repeat, 10))
        print(f"start-up (morlac run empty.prw): {start_time * 1000:.1f} ms"
              f" (an empty process here: {floor * 1000:.1f} ms)")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
