#!/usr/bin/env python3
"""Program output into a file or a pipe, as a scheduler runs batch jobs.

A line printed before a long computation (ConOut, and the plain line of a
message box without a screen) is in the file, or comes out of the pipe,
while the program still computes; after SIGTERM or SIGINT the process dies
of that signal as before, and its output is whole. Beside busy loops on
every processor: a program that prints without pause from its main run and
from two background jobs (one of lines longer than a pipe takes in one
write) leaves only complete lines, in order for each writer, none cut by
another, whatever the moment of the stop; into a pipe nobody reads, a stop
still ends the run within its grace and what the pipe holds ends at a line's
end; and a stop that comes right after the first printed line (the program
asks for it itself) never loses that line.
"""
import argparse
import fcntl
import os
import random
import re
import resource
import signal
import subprocess
import sys
import tempfile
import termios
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
StartJob("U_EscreveLonga", GetEnvServer(), .F.)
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

User Function EscreveLonga()
Local nLinha := 0
While .T.
    nLinha++
    ConOut("longa", nLinha, Replicate("l", 9000))
    If nLinha % 10 == 0
        Sleep(5)
    EndIf
EndDo
Return
"""

# Asks for its own stop (a child process sends the signal) just before or
# just after its first line, and marks on disk that the line was printed.
FIRST = """
User Function Primeira()
Local nVolta := 0
Local cPedido := "kill -%s " + cValToChar(GetUserInfoArray()[1][3])
If %s
    WinExec(cPedido)
EndIf
ConOut("primeira linha")
MemoWrite("impressa.txt", "sim")
If !%s
    WinExec(cPedido)
EndIf
While .T.
    nVolta++
EndDo
Return
"""

# The most a run may write into its file (the writers print some 30 MB a
# second; a run is stopped within a second or two). From a pipe the test
# keeps that much from the start and then only the last TAIL bytes, enough
# to see how the output ends.
OUTPUT_LIMIT = 256 << 20
TAIL = 1 << 20
WRITER_LINE = re.compile(r"^(main|job|longa) (\d+) (m*|j*|l*)$")
WRITER_FILL = {"main": "m" * 700, "job": "j" * 900, "longa": "l" * 9000}
# The stop's grace is a second; past it a run still alive has not ended
# (the worst seen beside busy loops on every processor, sanitizer trees
# included, was under 2 s).
STOP_LIMIT = 6


def default_interrupt():
    # A shell that starts a command in the background has it ignore SIGINT,
    # and a process keeps an ignored signal ignored.
    signal.signal(signal.SIGINT, signal.SIG_DFL)
    # The writers never end by themselves and pause only briefly: on a
    # loaded machine a slow stop must not let them fill the disk.
    resource.setrlimit(resource.RLIMIT_FSIZE, (OUTPUT_LIMIT, OUTPUT_LIMIT))


class Run:
    """The program with its standard output in a file, a pipe that is read,
    or a pipe nobody reads (until the run is over), and what came out of it
    so far."""

    def __init__(self, morlac, source, folder, into):
        self.path = os.path.join(folder, "out-%s.log" % time.monotonic_ns())
        self.piped = bytearray()
        self.tail = bytearray()
        self.overflowed = False
        self.into = into
        command = [morlac, "run", source]
        common = dict(cwd=folder, stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=default_interrupt)
        if into == "file":
            with open(self.path, "wb") as out:
                self.process = subprocess.Popen(command, stdout=out, **common)
        else:
            self.process = subprocess.Popen(command, stdout=subprocess.PIPE, **common)
        if into == "pipe":
            self.reader = threading.Thread(target=self._read)
            self.reader.start()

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

    def output(self, most=-1):
        if self.into == "pipe":
            return self.piped
        if self.into == "unread":
            return b""
        with open(self.path, "rb") as f:
            return f.read(most)

    def unread_bytes(self):
        return int.from_bytes(fcntl.ioctl(self.process.stdout.fileno(), termios.FIONREAD, b"\0" * 4), "little")

    def wait_for(self, wanted, seconds=60):
        end = time.monotonic() + seconds
        while time.monotonic() < end:
            if wanted():
                return True
            time.sleep(0.02)
        return False

    def stop(self, sig):
        """Sends the signal; the exit status and the seconds until the end."""
        sent = time.monotonic()
        self.process.send_signal(sig)
        try:
            status = self.process.wait(timeout=30)
        except subprocess.TimeoutExpired:
            self.process.kill()
            self.process.wait()
            status = "still running"
        took = time.monotonic() - sent
        if self.into == "pipe":
            self.reader.join()
        elif self.into == "unread":
            self.piped += self.process.stdout.read()
        return status, took


def check_batch(failures, morlac, folder, into, sig):
    name = "%s, %s" % (into, signal.Signals(sig).name)
    run = Run(morlac, os.path.join(folder, "batch.prw"), folder, into)
    want = "".join(line + "\n" for line in BATCH_LINES).encode()
    # The program never ends by itself: the lines come while it computes.
    if not run.wait_for(lambda: run.output() == want):
        failures.append("%s: printed lines not out while the program runs: %r" % (name, run.output()))
    status, _ = run.stop(sig)
    if status != -sig:
        failures.append("%s: status %r, want death by the signal" % (name, status))
    if run.output() != want:
        failures.append("%s: output after the stop %r" % (name, run.output()))


def check_whole_lines(failures, name, out, overflowed, tail):
    """The writers' output: whole lines, each writer's in order, ending at a
    line's end."""
    ending = tail if overflowed else out
    if not ending.endswith(b"\n"):
        failures.append("%s: the output ends in the middle of a line: %r" % (name, ending[-80:]))
    # Past the bytes kept from the start, only the whole lines among them are read.
    text = (out[: out.rfind(b"\n") + 1] if overflowed else out).decode("ascii", "replace")
    seen = {"main": 0, "job": 0, "longa": 0}
    for number, line in enumerate(text.split("\n")[:-1], 1):
        match = WRITER_LINE.match(line)
        if not match or match.group(3) != WRITER_FILL[match.group(1)]:
            failures.append("%s: line %d is not one writer's whole line: %r" % (name, number, line[:120]))
            return
        who, count = match.group(1), int(match.group(2))
        if count != seen[who] + 1:
            failures.append("%s: %s's line %d follows its line %d" % (name, who, count, seen[who]))
            return
        seen[who] = count


def check_writers(failures, morlac, folder, into, sig):
    name = "%s, %s, three writers" % (into, signal.Signals(sig).name)
    run = Run(morlac, os.path.join(folder, "writers.prw"), folder, into)
    every = lambda: all(b"\n%s " % who in run.output(8 << 20) for who in (b"main", b"job", b"longa"))  # noqa: E731
    if not run.wait_for(every):
        failures.append("%s: no lines of every writer: %r" % (name, run.output()[:300]))
    # Any moment of the writing.
    time.sleep(random.uniform(0, 0.3))
    status, took = run.stop(sig)
    if status != -sig:
        failures.append("%s: status %r, want death by the signal" % (name, status))
    check_whole_lines(failures, name, bytes(run.output()), run.overflowed, bytes(run.tail))
    return took


def check_unread_pipe(failures, morlac, folder, sig):
    """Nobody reads the pipe (a pager left open): the stop still ends the
    run, within its grace, and the pipe holds whole lines only."""
    name = "unread pipe, %s" % signal.Signals(sig).name
    run = Run(morlac, os.path.join(folder, "writers.prw"), folder, "unread")
    # The writers wait for the pipe before long (a long line at once: it
    # waits for a pipe that nobody empties).
    if not run.wait_for(lambda: run.unread_bytes() > 0):
        failures.append("%s: nothing written into the pipe" % name)
    time.sleep(random.uniform(0.1, 0.4))
    status, took = run.stop(sig)
    if status != -sig:
        failures.append("%s: status %r, want death by the signal" % (name, status))
    elif took > STOP_LIMIT:
        failures.append("%s: the run ended %.1f s after the stop (limit %d s)" % (name, took, STOP_LIMIT))
    out = bytes(run.piped)
    if not out:
        failures.append("%s: the pipe holds nothing" % name)
    check_whole_lines(failures, name, out, False, b"")
    return took


def check_first_line(failures, morlac, folder, sig, rounds):
    """The program asks for its stop just before or just after it prints its
    first line (in turn): whenever the line was printed before the stop
    came (the program marked it on disk), the line is in the file."""
    name = "first line, %s" % signal.Signals(sig).name
    sources = []
    for before in (".T.", ".F."):
        sources.append(os.path.join(folder, "first-%s-%s.prw" % (signal.Signals(sig).name, before.strip("."))))
        with open(sources[-1], "w") as f:
            f.write(FIRST % ("INT" if sig == signal.SIGINT else "TERM", before, before))
    mark = os.path.join(folder, "impressa.txt")
    marked = lost = 0
    for turn in range(rounds):
        if os.path.exists(mark):
            os.remove(mark)
        out_path = os.path.join(folder, "first.log")
        with open(out_path, "wb") as out:
            process = subprocess.Popen([morlac, "run", sources[turn % 2]], cwd=folder, stdout=out,
                                       stdin=subprocess.DEVNULL, stderr=subprocess.DEVNULL, preexec_fn=default_interrupt)
            process._signalled = True  # the program's own child sends the signal
            try:
                status = process.wait(timeout=60)
            except subprocess.TimeoutExpired:
                process.kill()
                process.wait()
                status = "still running"
        with open(out_path, "rb") as f:
            out = f.read()
        if status != -sig:
            failures.append("%s: status %r, want death by the signal" % (name, status))
            return
        if out not in (b"", b"primeira linha\n"):
            failures.append("%s: output %r" % (name, out))
        if os.path.exists(mark):
            marked += 1
            lost += out != b"primeira linha\n"
    print("%s: %d of %d runs printed before their stop, %d of them lost the line" % (name, marked, rounds, lost))
    if lost:
        failures.append("%s: the line printed before the stop lost in %d of %d runs" % (name, lost, marked))
    if marked == 0:
        failures.append("%s: no run printed its line before its stop" % name)


BUSY = "import os\nparent = os.getppid()\nwhile os.getppid() == parent:\n    for _ in range(1000000): pass\n"


class BusyLoops:
    """A busy loop on every processor this test may use, for the length of
    a with block (each also ends when the test does)."""

    def __enter__(self):
        self.loops = [subprocess.Popen([sys.executable, "-c", BUSY]) for _ in os.sched_getaffinity(0)]
        return self

    def __exit__(self, *exc):
        for loop in self.loops:
            loop.kill()
        for loop in self.loops:
            loop.wait()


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
        with BusyLoops():
            stops = []
            for into in ("file", "pipe"):
                for sig in (signal.SIGTERM, signal.SIGINT):
                    stops.append(check_writers(failures, morlac, folder, into, sig))
            for sig in (signal.SIGTERM, signal.SIGINT):
                stops.append(check_unread_pipe(failures, morlac, folder, sig))
                check_first_line(failures, morlac, folder, sig, 20)
            print("beside %d busy loops: stops ended the runs in %s s" %
                  (len(os.sched_getaffinity(0)), ", ".join("%.2f" % took for took in stops)))
    return report(failures)


if __name__ == "__main__":
    sys.exit(main())
