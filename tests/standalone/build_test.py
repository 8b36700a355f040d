#!/usr/bin/env python3
"""Builds standalone executables with `morlac build` and runs them.

Usage: build_test.py --morlac build/src/cli/morlac

Each produced executable is copied alone into a fresh empty folder and run
there with an empty environment: it needs no other file. The build itself
runs with TMPDIR pointing at a private folder, so a "zelvo-build-*" folder
left behind is seen. Where no C++ compiler is present (ZELVO_GO unset and no
g++ or c++ on PATH) the test prints why and exits with status 77 (skipped).
"""
import argparse
import os
import shutil
import subprocess
import sys
import tempfile

SKIPPED = 77

HELLO = """\
Local nTotal := 0
Local i
For i := 1 To 10
   nTotal := nTotal + Square(i)
Next
ConOut("total " + cValToChar(nTotal))
ConOut("done")
Return

User Function Square(n)
   Return n * n
"""

FAILS = """\
ConOut("before")
Throw "boom"
"""


def compiler_present():
    named = os.environ.get("ZELVO_GO", "").strip()
    if named:
        return os.path.isfile(named)
    return any(shutil.which(name) for name in ("g++", "c++"))


class Checks:
    def __init__(self):
        self.passed = 0
        self.failed = 0

    def check(self, name, ok, detail=""):
        if ok:
            self.passed += 1
            print(f"ok   {name}")
        else:
            self.failed += 1
            print(f"FAIL {name}: {detail}")


def build(morlac, source, output, tmpdir, env_extra=None, cwd=None, options=()):
    env = dict(os.environ)
    env["TMPDIR"] = tmpdir
    env.pop("ZELVO_SRC", None)
    env.update(env_extra or {})
    # A hang guard: an AddressSanitizer build links a launcher against the
    # whole instrumented runtime, half a minute on a quiet machine and many
    # times that on a busy one.
    return subprocess.run([morlac, "build", source, *options, "-o", output], capture_output=True, text=True,
                          env=env, cwd=cwd, timeout=1800)


def run_alone(executable, work):
    """Copies the executable alone into a fresh folder and runs it there."""
    alone = tempfile.mkdtemp(prefix="alone-", dir=work)
    target = os.path.join(alone, os.path.basename(executable))
    try:
        shutil.copy2(executable, target)
        return subprocess.run([target], capture_output=True, text=True, env={}, cwd=alone,
                              stdin=subprocess.DEVNULL, timeout=600)
    finally:
        shutil.rmtree(alone, ignore_errors=True)


def discard(*paths):
    """Removes executables once checked: a sanitizer tree's are about 200 MB each."""
    for path in paths:
        if os.path.exists(path):
            os.remove(path)


def leftovers(tmpdir):
    return [name for name in os.listdir(tmpdir) if name.startswith("zelvo-build-")]


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    opts = parser.parse_args()
    morlac = os.path.abspath(opts.morlac)
    if not compiler_present():
        print("SKIPPED: no C++ compiler: ZELVO_GO is unset and neither g++ nor c++ is on PATH")
        return SKIPPED

    checks = Checks()
    with tempfile.TemporaryDirectory(prefix="morlac-standalone-") as work:
        tmpdir = os.path.join(work, "tmp")
        os.mkdir(tmpdir)
        src = os.path.join(work, "src")
        os.mkdir(src)

        # A program with a loop, a function call and output.
        hello = os.path.join(src, "hello.prw")
        with open(hello, "w") as f:
            f.write(HELLO)
        out = os.path.join(work, "out", "hello")
        os.mkdir(os.path.dirname(out))
        proc = build(morlac, hello, out, tmpdir)
        checks.check("build succeeds", proc.returncode == 0, proc.stderr.strip())
        checks.check("build reports the output path",
                     f"Standalone executable built: {out}" in proc.stdout.splitlines(), proc.stdout)
        checks.check("no temporary folder left after success", not leftovers(tmpdir), leftovers(tmpdir))
        if proc.returncode == 0:
            run = run_alone(out, work)
            checks.check("the executable runs alone", run.returncode == 0, run.stderr.strip())
            checks.check("the executable prints the program's output",
                         run.stdout == "total 385\ndone\n", repr(run.stdout))
        discard(out)

        # Built as a desktop program, a program that only prints still runs
        # on the console; "-o" counts wherever it stands behind the source.
        gui = os.path.join(work, "out", "gui")
        proc = build(morlac, hello, gui, tmpdir, options=("--gui",))
        checks.check("a --gui build succeeds", proc.returncode == 0, proc.stderr.strip())
        if proc.returncode == 0:
            run = run_alone(gui, work)
            checks.check("and prints on the console", run.stdout == "total 385\ndone\n", repr(run.stdout))
        discard(gui)

        # A relative output path lands in the current folder; an earlier file
        # there is replaced.
        with open(os.path.join(work, "out", "again"), "w") as f:
            f.write("old")
        proc = build(morlac, hello, "again", tmpdir, cwd=os.path.join(work, "out"))
        again = os.path.join(work, "out", "again")
        checks.check("a relative output path replaces the earlier file",
                     proc.returncode == 0 and os.path.getsize(again) > 1000 and os.access(again, os.X_OK),
                     proc.stderr.strip())
        discard(again)

        # An output named like the launcher's own files.
        clash = os.path.join(work, "out", "main.cpp")
        proc = build(morlac, hello, clash, tmpdir)
        checks.check("an output named main.cpp builds", proc.returncode == 0 and os.access(clash, os.X_OK),
                     proc.stderr.strip())
        discard(clash)

        # A run-time error: the message on standard error, status 1.
        fails = os.path.join(src, "fails.prw")
        with open(fails, "w") as f:
            f.write(FAILS)
        failing = os.path.join(work, "out", "fails")
        proc = build(morlac, fails, failing, tmpdir)
        checks.check("a failing program builds", proc.returncode == 0, proc.stderr.strip())
        if proc.returncode == 0:
            run = run_alone(failing, work)
            checks.check("a run-time error ends with status 1 and its message",
                         run.returncode == 1 and run.stdout == "before\n" and run.stderr == "Error: boom\n",
                         f"{run.returncode} {run.stdout!r} {run.stderr!r}")
        discard(failing)

        # A title that is no plain identifier still makes a valid launcher.
        odd = os.path.join(src, 'it\'s "odd" \\ ??=.prw')
        with open(odd, "w") as f:
            f.write('ConOut("odd")\n')
        odd_out = os.path.join(work, "out", "odd")
        proc = build(morlac, odd, odd_out, tmpdir)
        checks.check("a source name with quotes and backslashes builds", proc.returncode == 0,
                     proc.stderr.strip())
        if proc.returncode == 0:
            run = run_alone(odd_out, work)
            checks.check("and runs", run.stdout == "odd\n", repr(run.stdout))
        discard(odd_out)

        # ZELVO_GO must name a file.
        proc = build(morlac, hello, os.path.join(work, "out", "x"), tmpdir, {"ZELVO_GO": f"  {src}  "})
        checks.check("ZELVO_GO naming a folder fails with its message",
                     proc.returncode == 1 and
                     proc.stderr == f'Error: ZELVO_GO aponta para "{src}", que não é um executável\n',
                     repr(proc.stderr))

        # A compiler that fails: the build fails and cleans up.
        false = shutil.which("false")
        if false:
            proc = build(morlac, hello, os.path.join(work, "out", "y"), tmpdir, {"ZELVO_GO": false})
            checks.check("a failing compiler fails the build",
                         proc.returncode == 1 and proc.stderr == "Error: build failed: exit status 1\n",
                         repr(proc.stderr))
            checks.check("no output file after a failed build", not os.path.exists(os.path.join(work, "out", "y")))
        checks.check("no temporary folder left after failures", not leftovers(tmpdir), leftovers(tmpdir))

        # A source that does not compile fails before anything is built.
        broken = os.path.join(src, "broken.prw")
        with open(broken, "w") as f:
            f.write("Local x := \n")
        proc = build(morlac, broken, os.path.join(work, "out", "z"), tmpdir)
        checks.check("a compile error fails the build", proc.returncode == 1 and proc.stderr.startswith("Error: "),
                     repr(proc.stderr))

    print(f"{checks.passed} passed, {checks.failed} failed")
    return 1 if checks.failed else 0


if __name__ == "__main__":
    sys.exit(main())
