#!/usr/bin/env python3
"""Runs tensor_bench and numpy on the same inputs, both on one thread, and
prints each case with the ratio of numpy's time to morlac's (above 1: morlac
is faster).

  python3 bench/ml/run.py --bench build/bench/ml/tensor_bench [--python /usr/bin/python3]
                          [--blas-dir DIR] [--repeat N]

--blas-dir puts a folder holding another libblas.so.3 / liblapack.so.3
(OpenBLAS, say) first on numpy's library path.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
THREAD_VARIABLES = ("OMP_NUM_THREADS", "OPENBLAS_NUM_THREADS", "MKL_NUM_THREADS", "BLIS_NUM_THREADS")


def parse(output):
    rows = {}
    for line in output.splitlines():
        name, seconds, checksum = line.split()
        rows[name] = (float(seconds), float(checksum))
    return rows


def numpy_environment(blas_dir):
    """The environment numpy runs in: one BLAS thread, and the folder of
    another BLAS first on the library path when one is given."""
    env = dict(os.environ)
    for name in THREAD_VARIABLES:
        env[name] = "1"
    if blas_dir:
        env["LD_LIBRARY_PATH"] = blas_dir + os.pathsep + env.get("LD_LIBRARY_PATH", "")
    return env


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--blas-dir")
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    env = numpy_environment(args.blas_dir)
    with tempfile.TemporaryDirectory() as tmp:
        ours = parse(subprocess.run([args.bench, "--write", tmp, "--repeat", str(args.repeat)],
                                    capture_output=True, text=True, check=True).stdout)
        theirs = parse(subprocess.run([args.python, os.path.join(HERE, "numpy_bench.py"), tmp, str(args.repeat)],
                                      capture_output=True, text=True, check=True, env=env).stdout)
    print("%-16s %12s %12s %10s  %s" % ("case", "morlac s", "numpy s", "numpy/ours", "checksums"))
    status = 0
    for name, (seconds, checksum) in ours.items():
        other, other_checksum = theirs[name]
        agree = abs(checksum - other_checksum) <= 1e-6 * max(1.0, abs(other_checksum))
        if not agree:
            status = 1
        print("%-16s %12.6f %12.6f %10.2f  %s" % (name, seconds, other, other / seconds, "agree" if agree else
                                                  "DIFFER %r %r" % (checksum, other_checksum)))
    return status


if __name__ == "__main__":
    sys.exit(main())
