#!/usr/bin/env python3
"""Runs the training examples through the real morlac binary and checks
what they print: the loss falls below the example's threshold and the
trained model answers correctly. Their weights start random, so the
numbers differ from run to run; only those outcomes are fixed.

  examples_test.py --morlac PATH --examples DIR
"""
import argparse
import os
import re
import subprocess
import sys

LOSS = re.compile(r"^(?:epoch|step) (\d+)  loss ([0-9.]+)$")


def run(morlac, path):
    proc = subprocess.run([morlac, "run", path], capture_output=True, text=True, timeout=1500,
                          cwd=os.path.dirname(path))
    problems = []
    if proc.returncode != 0 or proc.stderr:
        problems.append("exit %d, stderr %r" % (proc.returncode, proc.stderr.strip()))
    return proc.stdout.splitlines(), problems


def falling_losses(lines, problems):
    losses = [float(m.group(2)) for m in map(LOSS.match, lines) if m]
    if len(losses) < 2:
        problems.append("fewer than two loss lines")
    elif not losses[-1] < losses[0] / 10:
        problems.append("loss did not fall: %r" % losses)
    return losses


def check_xor(lines):
    problems = []
    losses = falling_losses(lines, problems)
    # The loss is printed to six places: a last loss just under the
    # threshold reads 0.001000, so only a larger printed figure is wrong.
    if losses and losses[-1] > 0.001:
        problems.append("last loss %r above 0.001" % losses[-1])
    if not any(re.match(r"^loss below 0\.001 after \d+ epochs$", line) for line in lines):
        problems.append("no line saying the loss fell below 0.001")
    answers = {}
    for line in lines:
        m = re.match(r"^([01]) xor ([01]) = ([0-9.]+)$", line)
        if m:
            answers[(int(m.group(1)), int(m.group(2)))] = float(m.group(3))
    if len(answers) != 4:
        problems.append("expected four predictions, got %r" % answers)
    for (a, b), p in answers.items():
        if round(p) != a ^ b:
            problems.append("%d xor %d predicted as %r" % (a, b, p))
    return problems


def check_char_model(lines):
    problems = []
    falling_losses(lines, problems)
    if not any(re.match(r"^loss below 0\.02 after \d+ steps$", line) for line in lines):
        problems.append("no line saying the loss fell below 0.02")
    if "sample: hello world hello world " not in lines:
        problems.append("sample differs: %r" % [line for line in lines if line.startswith("sample:")])
    return problems


EXAMPLES = {"xor_adam.prw": check_xor, "char_model.prw": check_char_model}


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--examples", required=True)
    args = parser.parse_args()
    failed = 0
    for name, check in EXAMPLES.items():
        lines, problems = run(os.path.abspath(args.morlac), os.path.join(os.path.abspath(args.examples), name))
        problems += check(lines)
        if problems:
            failed += 1
            print("FAIL %s" % name)
            for p in problems:
                print("  " + p)
            print("  output:\n    " + "\n    ".join(lines))
        else:
            print("ok   %s" % name)
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
