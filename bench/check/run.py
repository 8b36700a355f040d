#!/usr/bin/env python3
"""Times `morlac check` on generated programs and reports lines per second and
peak memory.

  bench/check/run.py [--morlac build/src/cli/morlac] [--baseline other/morlac]
                     [--source build/bench/check/check_source] [--repeat 7]
                     [--cpu N] [--callgrind]

Two workloads, each run pinned to one processor (--cpu, by default the first
one this process may use):
  one file   a single program of 200,000 lines;
  20 files   twenty programs of 10,000 lines checked by one command.
The time of a workload is the median wall-clock time of --repeat runs,
start-up included; its peak memory is the largest resident size of the
process (what `/usr/bin/time -f %M` reports), also shown per byte of source.

With --baseline, a second morlac binary (an earlier build) runs the same
workloads, its runs interleaved with the first's: on a loaded machine only
runs made side by side compare. --callgrind adds the instruction count of
one run of each binary on the one-file workload (valgrind's callgrind),
which the machine's load does not move.
"""
import argparse
import os
import re
import statistics
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))


def generate(source_tool, lines, path):
    subprocess.run([source_tool, str(lines), path], check=True)
    with open(path, "rb") as f:
        data = f.read()
    return data.count(b"\n"), len(data)


def run_once(cmd, cpu):
    """(seconds, peak resident KiB) of one run; fails loudly on an error."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                            preexec_fn=lambda: os.sched_setaffinity(0, {cpu}))
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read().decode(errors="replace")
    proc.stderr.close()
    if proc.returncode != 0:
        sys.exit("%s failed (%d): %s" % (" ".join(cmd), proc.returncode, err.strip()))
    return elapsed, usage.ru_maxrss


def instructions(cmd):
    proc = subprocess.run(["valgrind", "--tool=callgrind", "--callgrind-out-file=/dev/null"] + cmd,
                          capture_output=True, text=True)
    match = re.search(r"Collected : (\d+)", proc.stderr)
    return int(match.group(1)) if match else None


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", default=os.path.join(ROOT, "build/src/cli/morlac"))
    parser.add_argument("--baseline")
    parser.add_argument("--source", default=os.path.join(ROOT, "build/bench/check/check_source"))
    parser.add_argument("--repeat", type=int, default=7)
    parser.add_argument("--cpu", type=int, default=min(os.sched_getaffinity(0)))
    parser.add_argument("--callgrind", action="store_true")
    args = parser.parse_args()

    binaries = [("morlac", args.morlac)]
    if args.baseline:
        binaries.insert(0, ("baseline", args.baseline))

    with tempfile.TemporaryDirectory() as tmp:
        big = os.path.join(tmp, "big.prw")
        big_lines, big_bytes = generate(args.source, 200000, big)
        small = [os.path.join(tmp, "part%02d.prw" % i) for i in range(20)]
        small_lines = small_bytes = 0
        for path in small:
            lines, size = generate(args.source, 10000, path)
            small_lines += lines
            small_bytes += size
        workloads = [("one file", [big], big_lines, big_bytes),
                     ("20 files", small, small_lines, small_bytes)]

        print("workload   binary     lines/s    seconds  peak MiB  bytes/source byte")
        for name, files, lines, size in workloads:
            samples = {label: ([], []) for label, _ in binaries}
            for _ in range(args.repeat):
                for label, binary in binaries:
                    seconds, peak = run_once([binary, "check"] + files, args.cpu)
                    samples[label][0].append(seconds)
                    samples[label][1].append(peak)
            for label, _ in binaries:
                seconds = statistics.median(samples[label][0])
                peak = max(samples[label][1]) * 1024
                print("%-10s %-9s %9.0f %10.3f %9.1f %18.1f" % (
                    name, label, lines / seconds, seconds, peak / 2**20, peak / size))
        print("(%d lines, %d bytes in one file; %d lines, %d bytes in 20 files)"
              % (big_lines, big_bytes, small_lines, small_bytes))

        if args.callgrind:
            for label, binary in binaries:
                count = instructions([binary, "check", big])
                print("instructions, one file, %s: %s" % (label, "{:,}".format(count) if count else "?"))
    return 0


if __name__ == "__main__":
    sys.exit(main())
