#!/usr/bin/env python3
"""Writes a synthetic ternary model sized like a real one (hidden 2,048,
24 layers, 32 heads with 8 key heads, feed-forward 5,632, vocabulary 32,000,
I2_S weights, F16 output) and runs llm_bench on it, single thread and all
threads, beside the copy bandwidth measured in the same run.

  python3 bench/ml/llm_run.py --bench build/bench/ml/llm_bench [--model PATH] [--tokens N]

An existing --model file is reused; otherwise the model (about 400 MB) is
written to a temporary folder and removed afterwards.
"""
import argparse
import os
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
FIXTURE = os.path.join(HERE, "..", "..", "tests", "unit", "ml", "llm_fixture.py")
SHAPE = ["--embd", "2048", "--layers", "24", "--heads", "32", "--kv-heads", "8", "--ff", "5632",
         "--vocab", "32000", "--ctx", "4096", "--seed", "1"]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--bench", required=True)
    parser.add_argument("--model")
    parser.add_argument("--tokens", default="16")
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        model = args.model or os.path.join(tmp, "bench.gguf")
        if not os.path.exists(model):
            subprocess.run([sys.executable, FIXTURE, "model", model] + SHAPE, check=True)
        return subprocess.run([args.bench, model, "--tokens", args.tokens]).returncode


if __name__ == "__main__":
    sys.exit(main())
