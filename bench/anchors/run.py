#!/usr/bin/env python3
"""Runs the anchor workloads (those users compare interpreters by, and the
same kinds of work written the way programs write them) under morlac and
Lua 5.4, runs of both taken in turns, and prints the ratios.

Usage: bench/anchors/run.py [--morlac build/src/cli/morlac] [--lua lua5.4]
                            [--baseline other/morlac] [--repeat 3] [workload ...]

The options and the table are those of bench/vm/run.py.
"""
import os
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, os.path.join(os.path.dirname(HERE), "vm"))

import run as vm_run  # noqa: E402

if __name__ == "__main__":
    sys.exit(vm_run.run_suite(HERE))
