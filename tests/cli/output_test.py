#!/usr/bin/env python3
"""Program output into a file or a pipe, as a scheduler runs batch jobs.

A line printed before a long computation (ConOut, and the plain line of a
message box without a screen) is in the file, or comes out of the pipe,
while the program still computes; after SIGTERM or SIGINT the process dies
of that signal as before, and its output is whole: a program that prints
without pause from its main run and from a background job leaves only
complete lines, in order for each of the two, none of them cut by the other.
"""
import argparse
import os
import re
import resource
import signal
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "db"))
sys.dont_write_bytecode = True  # no __pycache__ in the source tree
from outcome import report  # noqa: E402

BATCH = """
User Function Lote()
Local nVolta := 0
ConOut("lote 1 feito")
MsgInfo("lote 2 iniciado", "Lote")
While .T.
    nVolta++
EndDo
Return
"""
BATCH_LINES = ["lote 1 feito", "[INFO] Lote: lote 2 iniciado"]

WRITERS = """
User Function Escreve()
Local nLinha := 0
StartJob("U_EscreveJob", GetEnvServer(), .F.)
While .T.
    nLinha++
    ConOut("main", nLinha, Replicate("m", 700))
    If nLinha % 100 == 0
        Sleep(5)
    EndIf
EndDo
Return

User Function EscreveJob()
Local nLinha := 0
While .T.
    nLinha++
    ConOut("job", nLinha, Replicate("j", 900))
    If nLinha % 100 == 0
        Sleep(5)
    EndIf
EndDo
Return
"""
# The most a run may write into its file (the writers print some 30 MB a
# second; a run is stopped within a second or two). From a pipe the test
# keeps that much from the start and then only the last TAIL bytes, enough
# to see how the output ends.
OUTPUT_LIMIT = 256 << 20
TAIL = 1 << 20
WRITER_LINE = re.compile(r"^(main) (\d+) m{700}$|^(job) (\d+) j{900}$")


def default_interrupt():
    # A shell that starts a command in the background has it ignore SIGINT,
    # and a process keeps an ignored signal ignored.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    # The writers never end by themselves and pause only briefly: on a
    # loaded machine a slow stop must not let them fill the disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (OUTPUT_LIMIT, OUTPUT_LIMIT))


class Run:
    """The program with its standard output in a file or a pipe, and what
    came out of it so far."""

    def __init__(self, morlac, source, folder, into):
        self.path = os.path.join(folder, "out-%s.log" % time.monotonic_ns())
        self.piped = bytearray()
        self.tail = bytearray()
        self.overflowed = False
        if into == "file":
            with open(self.path, "wb") as out:
                self.process = subprocess.Popen([morlac, "run", source], cwd=folder, stdout=out,
                                                stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                                preexec_fn=default_interrupt)
        else:
            self.process = subprocess.Popen([morlac, "run", source], cwd=folder, stdout=subprocess.PIPE,
                                            stdin=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                            preexec_fn=default_interrupt)
            self.reader = threading.Thread(target=self._read)
            self.reader.start()
        self.into = into

    def _read(self):
        while True:
            got = self.process.stdout.read1(1 << 16)
            if not got:
                return
            if len(self.piped) < OUTPUT_LIMIT:
                self.piped += got
            else:
                self.overflowed = True
                self.tail += got
                del self.tail[:-TAIL]

    def output(self):
        if self.into == "pipe":
            return self.piped
        with open(self.path, "rb") as f:
            return f.read()

    def wait_for(self, wanted, seconds=30):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if wanted(self.output()):
                return True
            time.sleep(0.02)
        return False

    def stop(self, sig):
        self.process.send_signal(sig)
        try:
            status = self.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            self.process.kill()
            status = "still running"
        if self.into == "pipe":
            self.reader.join()
        return status


def check_batch(failures, morlac, folder, into, sig):
    name = "%s, %s" % (into, signal.Signals(sig).name)
    run = Run(morlac, os.path.join(folder, "batch.prw"), folder, into)
    want = "".join(line + "\n" for line in BATCH_LINES).encode()
    # The program never ends by itself: the lines come while it computes.
    if not run.wait_for(lambda out: out == want):
        failures.append("%s: printed lines not out while the program runs: %r" % (name, run.output()))
    status = run.stop(sig)
    if status != -sig:
        failures.append("%s: status %r, want death by the signal" % (name, status))
    if run.output() != want:
        failures.append("%s: output after the stop %r" % (name, run.output()))


def check_writers(failures, morlac, folder, into, sig):
    name = "%s, %s, two writers" % (into, signal.Signals(sig).name)
    run = Run(morlac, os.path.join(folder, "writers.prw"), folder, into)
    both = lambda out: b"\njob " in out and b"\nmain " in out  # noqa: E731
    if not run.wait_for(both):
        failures.append("%s: no lines of both writers: %r" % (name, run.output()[:300]))
    status = run.stop(sig)
    if status != -sig:
        failures.append("%s: status %r, want death by the signal" % (name, status))
    out = bytes(run.output())
    ending = bytes(run.tail) if run.overflowed else out
    if not ending.endswith(b"\n"):
        failures.append("%s: the output ends in the middle of a line: %r" % (name, ending[-80:]))
    # Past the bytes kept from the start, only the whole lines among them are read.
    text = (out[: out.rfind(b"\n") + 1] if run.overflowed else out).decode("ascii", "replace")
    seen = {"main": 0, "job": 0}
    for number, line in enumerate(text.split("\n")[:-1], 1):
        match = WRITER_LINE.match(line)
        if not match:
            failures.append("%s: line %d is not one writer's whole line: %r" % (name, number, line[:120]))
            break
        who, count = (match.group(1), match.group(2)) if match.group(1) else (match.group(3), match.group(4))
        if int(count) != seen[who] + 1:
            failures.append("%s: %s's line %s follows its line %d" % (name, who, count, seen[who]))
            break
        seen[who] = int(count)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    morlac = os.path.abspath(args.morlac)
    failures = []
    with tempfile.TemporaryDirectory(prefix="morlac-output-") as folder:
        for name, program in (("batch.prw", BATCH), ("writers.prw", WRITERS)):
            with open(os.path.join(folder, name), "w") as f:
                f.write(program)
        for into in ("file", "pipe"):
            for sig in (signal.SIGTERM, signal.SIGINT):
                check_batch(failures, morlac, folder, into, sig)
                check_writers(failures, morlac, folder, into, sig)
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
