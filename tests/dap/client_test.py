#!/usr/bin/env python3
"""Runs client_test.js: the debug adapter driven by the editors' own DAP
client library, @vscode/debugadapter-testsupport, installed at a pinned
version into a scratch folder (kept between runs).

Usage: client_test.py --morlac PATH --harness PATH --scratch DIR
Exits 77 (skipped) only where Node.js or npm is not installed.
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
PACKAGE = "@vscode/debugadapter-testsupport"
VERSION = "1.68.0"  # it pins @vscode/debugprotocol to the same version


def installed(modules):
    manifest = os.path.join(modules, *PACKAGE.split("/"), "package.json")
    try:
        with open(manifest) as f:
            return json.load(f).get("version") == VERSION
    except (OSError, ValueError):
        return False


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--harness", required=True)
    parser.add_argument("--scratch", required=True)
    args = parser.parse_args()

    node, npm = shutil.which("node"), shutil.which("npm")
    if not node or not npm:
        print("skipped: Node.js and npm are needed for the DAP client library")
        return 77
    scratch = os.path.abspath(args.scratch)
    os.makedirs(scratch, exist_ok=True)
    modules = os.path.join(scratch, "node_modules")
    if not installed(modules):
        install = subprocess.run(
            [npm, "install", "--prefix", scratch, "--no-save", "--no-audit", "--no-fund",
             "--ignore-scripts", "--no-package-lock", f"{PACKAGE}@{VERSION}"],
            capture_output=True, text=True, timeout=600)
        if install.returncode != 0 or not installed(modules):
            print(install.stdout + install.stderr)
            print(f"cannot install {PACKAGE}@{VERSION}")
            return 1

    with tempfile.TemporaryDirectory(prefix="morlac-dap-") as work:
        env = dict(os.environ, MORLAC=os.path.abspath(args.morlac), HARNESS=os.path.abspath(args.harness),
                   WORK=work, NODE_PATH=modules)
        run = subprocess.run([node, "--test", os.path.join(HERE, "client_test.js")],
                             env=env, cwd=work, timeout=600)
        return run.returncode


if __name__ == "__main__":
    sys.exit(main())
