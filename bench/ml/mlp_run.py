#!/usr/bin/env python3
"""Trains the two-layer network of mlp_bench and its numpy twin on the same
numbers, one thread each, and prints training steps per second side by
side with the ratio morlac / numpy (above 1: morlac is faster). The losses
after the same number of steps must agree to float32 rounding.

  python3 bench/ml/mlp_run.py --bench build/bench/ml/mlp_bench [--morlac build/src/cli/morlac]
                              [--python /usr/bin/python3] [--blas-dir DIR] [--steps N] [--repeat R]

With --morlac the same training also runs as a program (mlp_train.prw),
through the Variable, Linear and Adam classes, from weights of its own.
--blas-dir puts a folder holding another libblas.so.3 (OpenBLAS, say) first
on numpy's library path.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

from run import numpy_environment

HERE = os.path.dirname(os.path.abspath(__file__))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--morlac")
    parser.add_argument("--python", default="/usr/bin/python3")
    parser.add_argument("--blas-dir")
    parser.add_argument("--steps", type=int, default=50)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    env = numpy_environment(args.blas_dir)
    counts = [str(args.steps), str(args.repeat)]
    with tempfile.TemporaryDirectory() as tmp:
        ours = subprocess.run([args.bench, "--write", tmp, "--steps", counts[0], "--repeat", counts[1]],
                              capture_output=True, text=True, check=True).stdout.split()
        theirs = subprocess.run([args.python, os.path.join(HERE, "mlp_numpy.py"), tmp] + counts,
                                capture_output=True, text=True, check=True, env=env).stdout.split()
    rate, loss = float(ours[0]), float(ours[1])
    numpy_rate, numpy_loss = float(theirs[0]), float(theirs[1])
    agree = abs(loss - numpy_loss) <= 1e-4 * max(1.0, abs(numpy_loss))
    print("%-24s %12s %10s" % ("", "steps/s", "last loss"))
    print("%-24s %12.1f %10.6f" % ("morlac (C++ graph)", rate, loss))
    print("%-24s %12.1f %10.6f" % ("numpy", numpy_rate, numpy_loss))
    if args.morlac:
        out = subprocess.run([args.morlac, "run", os.path.join(HERE, "mlp_train.prw")],
                             capture_output=True, text=True, check=True).stdout
        program_rate = float(re.search(r"steps/s ([0-9.]+)", out).group(1))
        print("%-24s %12.1f" % ("morlac (program)", program_rate))
    print("morlac / numpy: %.2f; losses %s" % (rate / numpy_rate, "agree" if agree else "DIFFER"))
    return 0 if agree else 1


if __name__ == "__main__":
    sys.exit(main())
