#!/usr/bin/env python3
"""The driver's limits, seen from outside the process.

Bad inputs: a folder, an endless device or an oversized file given as the
source or bytecode file is an error for every command that reads one; -o
naming the source itself is refused and the source left as it was; a
value-taking option with no value behind it is an error; a --port that is
no port number and a build output in a missing folder are named.

Out of memory: under an address-space limit, a program (or a job it waits
for) that keeps allocating ends with its console output so far on standard
output, "Error: out of memory" on standard error and status 1, never an
abort; a background job that does so fails alone ("StartJob(...) error: out
of memory") and the program goes on; an endless source is refused as too
large, reading no more than the cap. Skipped where the limit cannot be set (the sanitizer build reserves
more address space than any limit allows).
"""
import argparse
import concurrent.futures
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "db"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import report  # noqa: E402
from checklist import sanitized  # noqa: E402  (outcome puts tests/ on the path)

ADDRESS_SPACE = 1536 << 20

HELLO = """
User Function Main()
    ConOut("hello")
Return
"""

EAT = """
    Local a := {}, i
    For i := 1 To 1000
        AAdd(a, Replicate("x", 100000000) + Str(i))
    Next
"""

# Large strings: the runtime's own allocations.
BIG_TEXTS = """
User Function Main()
    ConOut("before")
    U_Eat()
    ConOut("not reached")
Return

User Function Eat()
""" + EAT + "Return\n"

# Many small arrays: operator new.
SMALL_ARRAYS = """
User Function Main()
    Local a := {}, i
    ConOut("before")
    For i := 1 To 100000000
        AAdd(a, {i, "abcdefghijklmnopqrstuvwxyz" + Str(i)})
        If Len(a) == 900000
            a := {a}
        EndIf
    Next
    ConOut("not reached")
Return
"""

# A job thread runs out while the main program waits for it.
IN_A_JOB = """
User Function Main()
    ConOut("before")
    StartJob("U_Eat", GetEnvServer(), .T.)
    ConOut("not reached")
Return

User Function Eat()
""" + EAT + "Return\n"

# A background job runs out: it fails alone.
IN_A_BACKGROUND_JOB = """
User Function Main()
    ConOut("before")
    StartJob("U_Eat", GetEnvServer(), .F.)
    Sleep(100)
Return

User Function Eat()
""" + EAT + "Return\n"

SOURCE_CAP = 512 << 20  # both the source and the bytecode cap

def limited():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def run(command, **kwargs):
    # A hang guard: the slowest run (reading 512 MiB from /dev/zero) takes a
    # few seconds on a quiet machine.
    return subprocess.run(command, capture_output=True, text=True, timeout=900, **kwargs)


def check_out_of_memory(failures, morlac, tmp):
    if sanitized():
        print("out of memory: skipped (a sanitizer's shadow memory takes no address-space limit)")
        return
    probe = run([morlac, "run", write(tmp, "hello.prw", HELLO)], preexec_fn=limited)
    if probe.returncode != 0 or probe.stdout != "hello\n":
        print("out of memory: skipped (this build does not run under an address-space limit)")
        return
    for name, program in (("big texts", BIG_TEXTS), ("small arrays", SMALL_ARRAYS), ("in a job", IN_A_JOB)):
        proc = run([morlac, "run", write(tmp, "oom.prw", program)], preexec_fn=limited)
        if proc.returncode != 1:
            failures.append("%s: exit status %d, not 1" % (name, proc.returncode))
        if proc.stdout != "before\n":
            failures.append("%s: output %r" % (name, proc.stdout))
        if proc.stderr != "Error: out of memory\n":
            failures.append("%s: standard error %r" % (name, proc.stderr[-300:]))
        print("%s: status %d, %r" % (name, proc.returncode, proc.stderr[-60:]))
    # An endless source is refused once it passes the cap, holding no more
    # than the cap meanwhile (never twice or three times it as it grows).
    expect_failure(failures, "an endless source under the limit", [morlac, "run", "/dev/zero"],
                   "Error: cannot read file /dev/zero: read /dev/zero: file larger than %d bytes" % SOURCE_CAP,
                   proc=run([morlac, "run", "/dev/zero"], preexec_fn=limited))
    proc = run([morlac, "run", write(tmp, "oom.prw", IN_A_BACKGROUND_JOB)], preexec_fn=limited)
    if (proc.returncode, proc.stdout, proc.stderr) != (0, "before\nStartJob(U_Eat) error: out of memory\n", ""):
        failures.append("in a background job: status %d, output %r, standard error %r" %
                        (proc.returncode, proc.stdout, proc.stderr[-300:]))


def expect_failure(failures, name, command, stderr, cwd=None, proc=None):
    proc = proc or run(command, cwd=cwd)
    if proc.returncode != 1:
        failures.append("%s: exit status %d, not 1" % (name, proc.returncode))
    if proc.stderr != stderr + "\n":
        failures.append("%s: standard error %r, not %r" % (name, proc.stderr[-300:], stderr))


def check_bad_inputs(failures, morlac, tmp):
    folder = os.path.join(tmp, "folder.prw")
    os.mkdir(folder)
    oversized = os.path.join(tmp, "oversized.prw")
    with open(oversized, "wb") as f:
        f.truncate(SOURCE_CAP + 1)  # sparse: no disk is written
    causes = {folder: "is a directory", "/dev/zero": "file larger than %d bytes" % SOURCE_CAP,
              oversized: "file larger than %d bytes" % SOURCE_CAP}
    good = write(tmp, "good.prw", HELLO)
    commands = ("run", "check", "compile", "build", "bytecode", "ast", "exec")
    # The runs are independent (each reads up to the cap, /dev/zero's half a
    # gigabyte included): side by side, in the order of the checks.
    runs = [(path, command) for path in causes for command in commands + ("check several",)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=4) as pool:
        procs = pool.map(lambda r: run([morlac, r[1], r[0]] if r[1] != "check several" else
                                       [morlac, "check", good, r[0]]), runs)
    for (path, command), proc in zip(runs, procs):
        read_error = "read %s: %s" % (path, causes[path])
        if command == "check several":
            # Among several checked files, the bad one fails alone.
            if proc.returncode != 1 or "FAIL %s: cannot read file %s: %s" % (path, path, read_error) not in proc.stderr:
                failures.append("check of several files with %s: %d %r" % (path, proc.returncode, proc.stderr))
            continue
        if command == "exec":
            wording = "cannot load bytecode: " + read_error
        elif command == "ast":
            wording = read_error
        else:
            wording = "cannot read file %s: %s" % (path, read_error)
        expect_failure(failures, "%s %s" % (command, path), None, "Error: " + wording, proc=proc)


def check_output_over_source(failures, morlac, tmp):
    source = write(tmp, "keep.prw", HELLO)
    os.link(source, os.path.join(tmp, "alias.prw"))
    for command in ("compile", "build"):
        for output in ("keep.prw", "./keep.prw", source, "alias.prw"):
            expect_failure(failures, "%s -o %s" % (command, output), [morlac, command, "keep.prw", "-o", output],
                           "Error: output file %s is the source file" % output, cwd=tmp)
    with open(source) as f:
        if f.read() != HELLO:
            failures.append("the source was overwritten")
    proc = run([morlac, "compile", "keep.prw", "-o", "keep.bytecode"], cwd=tmp)
    if proc.returncode != 0:
        failures.append("compile to another file: %d %r" % (proc.returncode, proc.stderr))


def check_missing_values(failures, morlac, tmp):
    source = write(tmp, "hello.prw", HELLO)
    for option in ("--include", "-I", "--define", "-D", "--db", "--db-path", "--port", "--debug-port", "-o"):
        expect_failure(failures, "run with %s last" % option, [morlac, "run", source, "--ui", option],
                       "Error: option %s needs a value" % option)
    expect_failure(failures, "check with --db-path last", [morlac, "check", source, source, "--db-path"],
                   "Error: option --db-path needs a value")
    # The value is whatever follows, even another option.
    proc = run([morlac, "run", source, "--db", "--db-path"])
    if proc.returncode != 0 or proc.stdout != "hello\n":
        failures.append("an option as a value: %d %r" % (proc.returncode, proc.stderr))


def check_messages_that_name_the_fault(failures, morlac, tmp):
    """What a first try gets wrong is named: the port that is no port, the
    output folder that is not there; nothing is started or built first."""
    source = write(tmp, "hello.prw", HELLO)
    for port in ("abc", "80x", "-1", "+80", " 80", "65536", "99999999999999999999"):
        proc = run([morlac, "serve", source, "--port", port])
        want = 'Error: --port "%s": the port is not a number from 0 to 65535\n' % port
        if (proc.returncode, proc.stdout, proc.stderr) != (1, "", want):
            failures.append("serve --port %r: %d %r %r" % (port, proc.returncode, proc.stdout, proc.stderr))
    missing = os.path.join(tmp, "missing")
    for output, folder, cwd in ((os.path.join(missing, "app"), missing, None), ("missing/app", "missing", tmp)):
        expect_failure(failures, "build -o %s" % output, [morlac, "build", source, "-o", output],
                       'Error: cannot write "%s": no folder "%s"' % (output, folder), cwd=cwd)
    if os.path.exists(missing):
        failures.append("build made the missing folder")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    args.morlac = os.path.abspath(args.morlac)
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        os.environ["ZELVO_DB"] = os.path.join(tmp, "zelvo.db")  # never the shared database
        check_bad_inputs(failures, args.morlac, tmp)
        check_output_over_source(failures, args.morlac, tmp)
        check_missing_values(failures, args.morlac, tmp)
        check_messages_that_name_the_fault(failures, args.morlac, tmp)
        check_out_of_memory(failures, args.morlac, tmp)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
