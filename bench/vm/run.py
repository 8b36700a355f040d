#!/usr/bin/env python3
"""Runs each workload under morlac and under Lua 5.4 and prints the ratio.

Usage: bench/vm/run.py [--morlac build/src/cli/morlac] [--lua lua5.4]
                       [--baseline other/morlac] [--repeat 3] [--pairs]
                       [--cpu N] [workload ...]

Every workload is a pair NAME.prw / NAME.lua in this folder that prints the
same checksum; a differing checksum is reported instead of a ratio. The time of a run is
the best wall-clock time of --repeat runs, start-up included; the geometric
mean of the ratios closes the table. Last, the start-up time of
`morlac run empty.prw` is shown beside that of `lua5.4 -e ''` and of an
empty process (`true`), the floor any command pays on the machine: the
median of 50 runs of each, taking turns (what an outside run with
`perf stat -r` or a loop reproduces), and each one's page faults. On a
shared virtual machine the cost of a page fault changes many times over with
the load, so the fault counts are the figure that holds from run to run.

With --baseline, a second morlac binary (an earlier build) runs each
workload too, its runs interleaved with the first's, and the ratio of the
two is shown, with the baseline's own ratio to Lua: on a noisy machine only
runs made side by side compare.

With --pairs the ratio of each workload is instead the median of the ratios
of its --repeat pairs (a morlac run and the Lua run made right after it),
shown with their lowest and highest, and the geometric mean is that of the
medians. --cpu N pins every run to that processor (taskset).
"""
import argparse
import math
import os
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))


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


def best_times(cmds, repeat, rounds=None):
    """Runs the commands in turn, repeat rounds; the best time of each.
    Every round's times are appended to rounds when given (None for a failed
    run)."""
    results = [(None, "", "") for _ in cmds]
    for _ in range(repeat):
        this_round = []
        for i, cmd in enumerate(cmds):
            elapsed, out, err = timed_run(cmd)
            this_round.append(elapsed)
            if elapsed is None:
                results[i] = (None, out, err)
                continue
            best = results[i][0]
            if best is None or elapsed < best:
                results[i] = (elapsed, out, err)
        if rounds is not None:
            rounds.append(this_round)
    return results


def pair_ratios(rounds, first, second):
    """(median, lowest, highest) of the ratios first/second of each round."""
    ratios = sorted(r[first] / r[second] for r in rounds if r[first] and r[second])
    return statistics.median(ratios), ratios[0], ratios[-1]


def median_starts(cmds, rounds):
    """(median seconds, median minor page faults) of each command, run
    `rounds` times taking turns, output dropped. The faults are those the
    kernel counts for the process (as `/usr/bin/time -f %R` shows them)."""
    times = [[] for _ in cmds]
    faults = [[] for _ in cmds]
    with open(os.devnull, "wb") as devnull:
        for _ in range(rounds):
            for i, cmd in enumerate(cmds):
                start = time.perf_counter()
                pid = os.posix_spawnp(cmd[0], cmd, os.environ,
                                      file_actions=[(os.POSIX_SPAWN_DUP2, devnull.fileno(), 1)])
                _, status, usage = os.wait4(pid, 0)
                times[i].append(time.perf_counter() - start)
                faults[i].append(usage.ru_minflt)
                if os.waitstatus_to_exitcode(status) != 0:
                    raise RuntimeError(f"{' '.join(cmd)} exited with status {os.waitstatus_to_exitcode(status)}")
    return [(statistics.median(t), int(statistics.median(f))) for t, f in zip(times, faults)]


def best_time(cmd, repeat):
    return best_times([cmd], repeat)[0]


def geomean(values):
    return math.exp(sum(math.log(v) for v in values) / len(values)) if values else float("nan")


def run_suite(here, argv=None):
    """Runs every workload of the folder here; the exit status."""
    workloads = sorted(f[:-4] for f in os.listdir(here)
                       if f.endswith(".prw") and os.path.exists(os.path.join(here, f[:-4] + ".lua")))
    parser = argparse.ArgumentParser()
    root = os.path.dirname(os.path.dirname(here))
    parser.add_argument("--morlac", default=os.path.join(root, "build", "src", "cli", "morlac"))
    parser.add_argument("--lua", default="lua5.4")
    parser.add_argument("--baseline", help="an earlier morlac binary to run side by side")
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--pairs", action="store_true", help="median and range of the pairs' ratios")
    parser.add_argument("--cpu", type=int, help="pin every run to this processor")
    parser.add_argument("workloads", nargs="*", default=workloads)
    opts = parser.parse_args(argv)
    if not os.path.exists(opts.morlac):
        print(f"no morlac binary at {opts.morlac} (build first, or pass --morlac)")
        return 1

    pin = ["taskset", "-c", str(opts.cpu)] if opts.cpu is not None else []
    base_head = f" {'base s':>7} {'base/lua':>8} {'/base':>6}" if opts.baseline else ""
    range_head = f" {'range':>11}" if opts.pairs else ""
    print(f"{'workload':<12} {'morlac s':>9} {'lua s':>7} {'ratio':>6}{range_head}{base_head}  checksum")
    failed = False
    ratios, base_ratios = [], []
    for name in opts.workloads:
        prw = os.path.join(here, name + ".prw")
        lua = os.path.join(here, name + ".lua")
        cmds = [pin + [opts.morlac, "run", prw], pin + [opts.lua, lua]]
        if opts.baseline:
            cmds.append(pin + [opts.baseline, "run", prw])
        rounds = []
        results = best_times(cmds, opts.repeat, rounds)
        (m_time, m_out, m_err), (l_time, l_out, l_err) = results[0], results[1]
        ratio, spread = (m_time / l_time if m_time and l_time else None), ""
        base = ""
        if opts.baseline:
            b_time = results[2][0]
            if b_time and m_time and l_time:
                b_ratio, m_base = b_time / l_time, m_time / b_time
                if opts.pairs:
                    b_ratio, m_base = pair_ratios(rounds, 2, 1)[0], pair_ratios(rounds, 0, 2)[0]
                base = f" {b_time:7.3f} {b_ratio:8.2f} {m_base:6.2f}"
                base_ratios.append(b_ratio)
            else:
                base = f" {'-':>7} {'n/a':>8} {'n/a':>6}"
        if m_time is None or l_time is None:
            why = m_err if m_time is None else l_err
            print(f"{name:<12} {'-':>9} {'-':>7} {'n/a':>6}  failed: {why}")
            failed = True
            continue
        checksum = m_out.strip()
        if checksum != l_out.strip():
            print(f"{name:<12} {m_time:9.3f} {l_time:7.3f} {'n/a':>6}  differs: morlac {checksum[:40]!r}"
                  f" lua {l_out.strip()[:40]!r}")
            failed = True
            continue
        if opts.pairs:
            ratio, low, high = pair_ratios(rounds, 0, 1)
            spread = f" {low:5.2f}-{high:<5.2f}"
        ratios.append(ratio)
        shown = checksum if len(checksum) <= 30 else checksum[:27] + "..."
        print(f"{name:<12} {m_time:9.3f} {l_time:7.3f} {ratio:6.2f}{spread}{base}  {shown}")
    if ratios:
        base = f" {'':>7} {geomean(base_ratios):8.2f}" if base_ratios else ""
        spread = f" {'':>11}" if opts.pairs else ""
        print(f"{'geomean':<12} {'':>9} {'':>7} {geomean(ratios):6.2f}{spread}{base}")

    empty = os.path.join(HERE, "empty.prw")
    starts = [[opts.morlac, "run", empty], [opts.lua, "-e", ""], ["true"]]
    if opts.baseline:
        starts.append([opts.baseline, "run", empty])
    try:
        medians = median_starts(starts, max(opts.repeat, 50))
    except (OSError, RuntimeError) as err:
        print(f"start-up: failed: {err}")
        return 1
    (start_time, faults), (lua_start, lua_faults), (floor, _) = medians[0], medians[1], medians[2]
    base = ""
    if opts.baseline:
        base_time, base_faults = medians[3]
        base = f"; the baseline: {base_time * 1000:.2f} ms ({base_time / lua_start:.2f}x, {base_faults} faults)"
    print(f"start-up (morlac run empty.prw, median): {start_time * 1000:.2f} ms, {start_time / lua_start:.2f}x"
          f" lua -e '' ({lua_start * 1000:.2f} ms; an empty process here: {floor * 1000:.2f} ms);"
          f" page faults {faults} against {lua_faults}{base}")
    return 1 if failed else 0


def main():
    return run_suite(HERE)


if __name__ == "__main__":
    sys.exit(main())
