#!/usr/bin/env python3
"""Runs each workload under morlac and under Lua 5.4 and prints the ratio.

Usage: bench/vm/run.py [--morlac build/src/cli/morlac] [--lua lua5.4]
                       [--baseline other/morlac] [--repeat 3] [workload ...]

Every workload is a pair NAME.prw / NAME.lua that prints the same checksum;
a differing checksum is reported instead of a ratio. The time of a run is
the best wall-clock time of --repeat runs, start-up included. Last, the
start-up time of `morlac run empty.prw` is shown beside that of an empty
process (`true`), the floor any command pays on the machine.

With --baseline, a second morlac binary (an earlier build) runs each
workload too, its runs interleaved with the first's, and the ratio of the
two is shown: on a noisy machine only runs made side by side compare.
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


def timed_run(cmd):
    """(seconds, stdout, stderr); seconds is None when the run failed."""
    start = time.perf_counter()
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=300)
    except subprocess.TimeoutExpired:
        return None, "", "timed out after 300 s"
    elapsed = time.perf_counter() - start
    if proc.returncode != 0:
        return None, proc.stdout, proc.stderr.strip()
    return elapsed, proc.stdout, proc.stderr.strip()


def best_times(cmds, repeat):
    """Runs the commands in turn, repeat rounds; the best time of each."""
    results = [(None, "", "") for _ in cmds]
    for _ in range(repeat):
        for i, cmd in enumerate(cmds):
            elapsed, out, err = timed_run(cmd)
            if elapsed is None:
                results[i] = (None, out, err)
                continue
            best = results[i][0]
            if best is None or elapsed < best:
                results[i] = (elapsed, out, err)
    return results


def best_time(cmd, repeat):
    return best_times([cmd], repeat)[0]


def main():
    parser = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(HERE))
    parser.add_argument("--morlac", default=os.path.join(root, "build", "src", "cli", "morlac"))
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--baseline", help="an earlier morlac binary to run side by side")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("workloads", nargs="*", default=WORKLOADS)
    opts = parser.parse_args()
    if not os.path.exists(opts.morlac):
        print(f"no morlac binary at {opts.morlac} (build first, or pass --morlac)")
        return 1

    base_head = f" {'base s':>7} {'/base':>6}" if opts.baseline else ""
    print(f"{'workload':<10} {'morlac s':>9} {'lua s':>7} {'ratio':>6}{base_head}  checksum")
    failed = False
    for name in opts.workloads:
        prw = os.path.join(HERE, name + ".prw")
        lua = os.path.join(HERE, name + ".lua")
        cmds = [[opts.morlac, "run", prw], [opts.lua, lua]]
        if opts.baseline:
            cmds.append([opts.baseline, "run", prw])
        results = best_times(cmds, opts.repeat)
        (m_time, m_out, m_err), (l_time, l_out, l_err) = results[0], results[1]
        base = ""
        if opts.baseline:
            b_time = results[2][0]
            base = f" {b_time:7.3f} {m_time / b_time:6.2f}" if b_time and m_time else f" {'-':>7} {'n/a':>6}"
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
        print(f"{name:<10} {m_time:9.3f} {l_time:7.3f} {m_time / l_time:6.2f}{base}  {shown}")

    empty = os.path.join(HERE, "empty.prw")
    # A few milliseconds vary with whatever else the machine does: take the
    # best of many runs.
    starts = [[opts.morlac, "run", empty]] + ([[opts.baseline, "run", empty]] if opts.baseline else [])
    start_results = best_times(starts, max(opts.repeat, 100))
    start_time, _, err = start_results[0]
    if start_time is None:
        print(f"start-up: failed: {err}")
        failed = True
    else:
        # What starting any process costs on this machine, for comparison.
        floor, _, _ = best_time(["true"], max(opts.repeat, 10))
        base = ""
        if opts.baseline and start_results[1][0]:
            base = f", the baseline: {start_results[1][0] * 1000:.1f} ms"
        print(f"start-up (morlac run empty.prw): {start_time * 1000:.1f} ms"
              f" (an empty process here: {floor * 1000:.1f} ms{base})")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
