#!/usr/bin/env python3
"""Runs every tests/scripts/**/*.prw through the real morlac binary.

Expectations live in the script itself, as comments:
  // args: check {file}           command line after `morlac` (default: run {file})
  // expect: text                 the next line of standard output
  // expect error                 the command fails (exit status 1)
  // expect error line N          ... with an error that names line N
  // expect runtime error: text   ... and standard error holds "Error: text"
  // expect stderr: text          standard error holds this line
  // expect exit: N               the exit status
  // stdin: text                  a line fed to standard input
  // skip: why                    the script is not run
  // env: NAME=value              set in the command's environment
  // setup: args                  a morlac command line run first (repeatable);
                                  it must succeed, its output is not compared
{file} is the script, {dir} its folder and {tmp} a fresh empty folder that is
removed afterwards (in args, env, setup and expected lines). Each script has
a {tmp} of its own, so scripts run side by side and in several build trees
at once: TMPDIR names it (GetTempPath() and GetEnv("TMPDIR") read it) and
ZELVO_DB a fresh database in it, unless an env line sets them.
Long output goes into a file beside the script with the ending .out; it is
compared whole with standard output.

With --unfused every script runs with fusion switched off
(ZELVO_VM_NO_FUSION=1; a binary built with MORLAC_NO_FUSION forms no fused
instruction either) and the fused=NAME marks of expected bytecode listings
are left out: every other line is expected as it stands.

With --fused-tally (a binary built with MORLAC_FUSED_TALLY) every process
writes how often each fused handler and per-kind copy ran whole into a
folder of the run's; the run fails when one of them ran whole in no script.
"""
import argparse
import concurrent.futures
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile

DIRECTIVE = re.compile(r"//\s*(args|expect|expect error line|expect runtime error|expect stderr|expect exit|stdin|skip|env|setup)\s*:\s?(.*)$")
# A bytecode listing's mark of where a fused instruction starts.
FUSED_MARK = re.compile(r"  fused=\S+$")
ERROR_ALONE = re.compile(r"//\s*expect error\s*$")
ERROR_LINE = re.compile(r"//\s*expect error line (\d+)\s*$")
POSITION = re.compile(r":(\d+):\d+")


def read_expectations(path):
    expectations = {"args": None, "stdout": [], "error": False, "error_line": None,
            "runtime_error": None, "stderr": [], "exit": None, "stdin": [], "skip": None, "env": [], "setup": []}
    with open(path, encoding="utf-8", errors="replace") as f:
        for line in f:
            m = ERROR_LINE.search(line)
            if m:
                expectations["error"] = True
                expectations["error_line"] = int(m.group(1))
                continue
            if ERROR_ALONE.search(line):
                expectations["error"] = True
                continue
            m = DIRECTIVE.search(line)
            if not m:
                continue
            key, value = m.group(1), m.group(2).rstrip("\r\n")
            if key == "args":
                expectations["args"] = value.strip()
            elif key == "expect":
                expectations["stdout"].append(value)
            elif key == "expect runtime error":
                expectations["error"] = True
                expectations["runtime_error"] = value
            elif key == "expect stderr":
                expectations["stderr"].append(value)
            elif key == "expect exit":
                expectations["exit"] = int(value)
            elif key == "stdin":
                expectations["stdin"].append(value)
            elif key == "skip":
                expectations["skip"] = value
            elif key == "env":
                expectations["env"].append(value.strip())
            elif key == "setup":
                expectations["setup"].append(value.strip())
    out_file = os.path.splitext(path)[0] + ".out"
    expectations["out_file"] = out_file if os.path.exists(out_file) else None
    return expectations


def run_one(morlac, path, timeout, unfused, tally):
    expectations = read_expectations(path)
    if expectations["skip"] is not None:
        return None, []
    with tempfile.TemporaryDirectory(prefix="morlac-script-") as tmp:
        return run_in(morlac, path, timeout, expectations, tmp, unfused, tally)


def unreached_handlers(folder):
    """The fused handlers and copies that the tally files in folder list
    and that ran whole in no process; None when no process wrote one."""
    whole = {}
    for name in os.listdir(folder):
        with open(os.path.join(folder, name)) as f:
            for line in f:
                handler, _, counts = line.strip().partition(" ")
                whole[handler] = whole.get(handler, 0) + int(counts.split()[1])
    if not whole:
        return None
    return sorted(handler for handler, count in whole.items() if count == 0)


def run_in(morlac, path, timeout, expectations, tmp, unfused, tally):
    def fill(text):
        return text.replace("{file}", path).replace("{dir}", os.path.dirname(path)).replace("{tmp}", tmp)

    args = [fill(a) for a in (expectations["args"] or "run {file}").split()]
    stdin = "".join(s + "\n" for s in expectations["stdin"])
    env = dict(os.environ)
    # Every run attaches a database and may write temporary files: unless the
    # script says otherwise, both go to the script's own temporary folder.
    env["TMPDIR"] = tmp
    env["ZELVO_DB"] = os.path.join(tmp, "zelvo.db")
    if unfused:
        env["ZELVO_VM_NO_FUSION"] = "1"
    if tally:
        env["MORLAC_FUSED_TALLY_DIR"] = tally
    for assignment in expectations["env"]:
        name, _, value = assignment.partition("=")
        env[name] = fill(value)
    cwd = os.path.dirname(path) or "."
    for setup in expectations["setup"]:
        try:
            proc = subprocess.run([morlac] + [fill(a) for a in setup.split()], capture_output=True, env=env,
                                  text=True, timeout=timeout, cwd=cwd, stdin=subprocess.DEVNULL)
        except subprocess.TimeoutExpired:
            return False, [f"setup {setup!r} timed out after {timeout}s"]
        if proc.returncode < 0:
            return False, [f"setup {setup!r} died of signal {signal.Signals(-proc.returncode).name}"]
        if proc.returncode != 0:
            return False, [f"setup {setup!r} failed with status {proc.returncode}: {proc.stderr.strip()}"]
    try:
        proc = subprocess.run([morlac] + args, input=stdin, capture_output=True, env=env,
                              text=True, timeout=timeout, cwd=cwd)
    except subprocess.TimeoutExpired:
        return False, [f"timed out after {timeout}s"]
    failures = []
    out_lines = proc.stdout.splitlines()
    err_lines = proc.stderr.splitlines()

    if expectations["out_file"]:
        with open(expectations["out_file"], encoding="utf-8") as f:
            expected = [fill(line) for line in f.read().splitlines()]
    else:
        expected = [fill(line) for line in expectations["stdout"]]
    if unfused:
        expected = [FUSED_MARK.sub("", line) for line in expected]
    for i, want in enumerate(expected):
        got = out_lines[i] if i < len(out_lines) else None
        if got != want:
            failures.append(f'expected "{want}" on line {i + 1}, got "{got}"')
            break
    if not failures and len(out_lines) > len(expected):
        failures.append(f'unexpected output on line {len(expected) + 1}: "{out_lines[len(expected)]}"')

    want_exit = expectations["exit"] if expectations["exit"] is not None else (1 if expectations["error"] else 0)
    if proc.returncode < 0:
        # Whatever the output: a crash, or a sanitizer's runtime failing.
        failures.append(f"died of signal {signal.Signals(-proc.returncode).name}")
    elif proc.returncode != want_exit:
        failures.append(f"expected exit status {want_exit}, got {proc.returncode}")
    if expectations["runtime_error"] is not None and ("Error: " + expectations["runtime_error"]) not in err_lines:
        failures.append(f'expected stderr "Error: {expectations["runtime_error"]}", got "{proc.stderr.strip()}"')
    for want in map(fill, expectations["stderr"]):
        if want not in err_lines:
            failures.append(f'expected stderr "{want}", got "{proc.stderr.strip()}"')
    if expectations["error_line"] is not None:
        # The position that ends the message is where the error stands.
        found = POSITION.findall(proc.stderr)
        line = int(found[-1]) if found else None
        if line != expectations["error_line"]:
            failures.append(f"expected an error on line {expectations['error_line']}, got {line}: {proc.stderr.strip()}")
    if not expectations["error"] and expectations["exit"] is None and proc.stderr and not expectations["stderr"]:
        failures.append(f'unexpected stderr: "{proc.stderr.strip()}"')
    return not failures, failures


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    # A hang guard for one script: the slowest take seconds, tens of seconds
    # under AddressSanitizer.
    parser.add_argument("--timeout", type=float, default=600)
    parser.add_argument("--jobs", type=int, default=max(1, min(8, os.cpu_count() or 1)))
    parser.add_argument("--only", action="append", default=[],
                        help="a folder or script below root to run (repeatable); all of root by default")
    parser.add_argument("--unfused", action="store_true",
                        help="run with fusion switched off: listings carry no fused= marks")
    parser.add_argument("--fused-tally", action="store_true",
                        help="fail when a fused handler runs whole in no script (a MORLAC_FUSED_TALLY binary)")
    parser.add_argument("root")
    opts = parser.parse_args()
    morlac = os.path.abspath(opts.morlac)
    scripts = []
    for part in opts.only or ["."]:
        start = os.path.join(opts.root, part)
        if os.path.isfile(start):
            scripts.append(start)
            continue
        for dirpath, _, files in os.walk(start):
            scripts += [os.path.join(dirpath, f) for f in files if f.endswith((".prw", ".tlpp"))]
    passed = failed = skipped = 0
    # Scripts are independent (each has its own temporary folder and
    # database), so they run side by side; results print in name order.
    scripts.sort()
    tally = tempfile.mkdtemp(prefix="morlac-tally-") if opts.fused_tally else None
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        results = list(pool.map(lambda p: run_one(morlac, os.path.abspath(p), opts.timeout, opts.unfused, tally),
                                scripts))
    for path, (ok, failures) in zip(scripts, results):
        name = os.path.normpath(os.path.relpath(path, opts.root))
        if ok is None:
            skipped += 1
        elif ok:
            passed += 1
        else:
            failed += 1
            print(f"FAIL {name}")
            for f in failures:
                print(f"  {f}")
    print(f"{passed} passed, {failed} failed, {skipped} skipped")
    if tally:
        unreached = unreached_handlers(tally)
        shutil.rmtree(tally, ignore_errors=True)
        if unreached is None:
            print("FAIL fused tally: no process wrote one (a binary built without MORLAC_FUSED_TALLY?)")
            failed += 1
        elif unreached:
            print("FAIL fused handlers that no script runs through: " + " ".join(unreached))
            failed += 1
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
