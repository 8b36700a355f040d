#!/usr/bin/env python3
"""The driver's limits, seen from outside the process.

Out of memory: under an address-space limit, a program (or one of its jobs)
that keeps allocating ends with its console output so far on standard
output, "Error: out of memory" on standard error and status 1, never an
abort. Skipped where the limit cannot be set (the sanitizer build reserves
more address space than any limit allows).
"""
import argparse
import os
import resource
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "db"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import report  # noqa: E402

ADDRESS_SPACE = 1536 << 20

HELLO = """
User Function Main()
    ConOut("hello")
Return
"""

# Large strings: the runtime's own allocations.
BIG_TEXTS = """
User Function Main()
    Local a := {}, i
    ConOut("before")
    For i := 1 To 1000
        AAdd(a, Replicate("x", 100000000) + Str(i))
    Next
    ConOut("not reached")
Return
"""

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
    Local a := {}, i
    For i := 1 To 1000
        AAdd(a, Replicate("x", 100000000) + Str(i))
    Next
Return
"""


def limited():
    resource.setrlimit(resource.RLIMIT_AS, (ADDRESS_SPACE, ADDRESS_SPACE))


def write(folder, name, text):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(text)
    return path


def run(command, **kwargs):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kwargs)


def check_out_of_memory(failures, morlac, tmp):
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


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    failures = []
    with tempfile.TemporaryDirectory() as tmp:
        check_out_of_memory(failures, args.morlac, tmp)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
