#!/usr/bin/env python3
"""The `morlac debug` command from raw bytes: standard output carries nothing
but protocol frames, the program's reads of standard input do not take the
editor's requests, and the exit status follows how the session ended.

Usage: debug_command_test.py --morlac PATH
"""
import argparse
import json
import os
import re
import subprocess
import sys
import tempfile
import time

from dap_wire import read_frame, request

failures = []


def check(condition, what):
    if not condition:
        failures.append(what)
        print("FAIL:", what)


def frames(raw):
    """The messages of a byte stream that must be frames and nothing else;
    None when any byte falls outside a frame."""
    messages = []
    while raw:
        header = re.match(rb"Content-Length: (\d+)\r\n\r\n", raw)
        if not header:
            return None
        start, length = header.end(), int(header.group(1))
        messages.append(json.loads(raw[start:start + length]))
        raw = raw[start + length:]
    return messages


class Adapter:
    """`morlac debug` with the editor's side read message by message."""

    def __init__(self, morlac, cwd):
        self.proc = subprocess.Popen([morlac, "debug"], stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                     stderr=subprocess.PIPE, cwd=cwd)
        self.seq = 0
        self.raw = b""

    def send(self, command, arguments=None):
        self.seq += 1
        self.proc.stdin.write(request(self.seq, command, arguments))
        self.proc.stdin.flush()
        return self.seq

    def read(self):
        frame = read_frame(self.proc.stdout)
        if frame is None:
            return None
        self.raw += frame[0]
        return frame[1]

    def until(self, predicate):
        while True:
            message = self.read()
            if message is None or predicate(message):
                return message

    def event(self, name):
        return self.until(lambda m: m.get("type") == "event" and m.get("event") == name)

    def response(self, seq):
        return self.until(lambda m: m.get("type") == "response" and m.get("request_seq") == seq)

    def finish(self, timeout=120):
        """Closes the input; returns status, the rest of standard output and
        standard error."""
        if self.proc.stdin:
            if not self.proc.stdin.closed:
                self.proc.stdin.close()
            self.proc.stdin = None
        try:
            out, err = self.proc.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            out, err = self.proc.communicate()
            return None, self.raw + out, err.decode()
        return self.proc.returncode, self.raw + out, err.decode()


def test_output_events_and_nothing_else(morlac, work):
    program = os.path.join(work, "talk.prw")
    with open(program, "w") as f:
        f.write('ConOut("one", 2)\n'
                'MsgInfo("shown nowhere", "Box")\n'
                'ConIn("type: ")\n'
                'ConOut("three")\n')
    adapter = Adapter(morlac, work)
    adapter.send("initialize", {"adapterID": "morlac"})
    adapter.send("launch", {"program": program})
    adapter.send("configurationDone")
    adapter.event("exited")
    # Still answering: the program's ConIn took nothing of the input.
    answered = adapter.response(adapter.send("threads"))
    check(answered is not None and answered["body"]["threads"][0]["name"] == "main", "threads after the run")
    adapter.send("disconnect")
    status, out, err = adapter.finish()
    check(status == 0, f"disconnect ends with status 0, got {status} ({err!r})")
    messages = frames(out)
    check(messages is not None, f"standard output holds only frames: {out[:300]!r}")
    if messages:
        printed = "".join(m["body"]["output"] for m in messages
                          if m.get("event") == "output" and m["body"]["category"] == "stdout")
        check(printed == "one 2\nthree\n", f"program output as output events: {printed!r}")
        check([m["seq"] for m in messages] == list(range(1, len(messages) + 1)), "numbered from 1")


def test_exit_statuses(morlac, work):
    cases = [
        # (bytes sent, then the input closes; expected status and standard error)
        (request(1, "initialize"), 1, "Error: EOF\n"),
        (request(1, "initialize") + request(2, "terminate"), 0, ""),
        (b"Content-Length: abc\r\n\r\n{}", 1, 'Error: dap: Content-Length inválido: "abc"\n'),
        (b"Content-Type: x\r\n\r\n{}", 1, "Error: dap: mensagem sem Content-Length\n"),
        (b"Content-Length: 3\r\n\r\n{x}", 1, "Error: dap: JSON inválido: "),
        # Bare line feeds are accepted.
        (request(1, "disconnect").replace(b"\r\n", b"\n"), 0, ""),
    ]
    for sent, expected_status, expected_error in cases:
        adapter = Adapter(morlac, work)
        adapter.proc.stdin.write(sent)
        adapter.proc.stdin.close()
        status, out, err = adapter.finish()
        check(status == expected_status, f"{sent[:40]!r}: status {status}, expected {expected_status}")
        check(err.startswith(expected_error) if expected_error else err == "",
              f"{sent[:40]!r}: standard error {err!r}")
        check(frames(out) is not None, f"{sent[:40]!r}: only frames on standard output")

    # A length over the cap is refused at the header, while the editor keeps
    # its end open and sends no body.
    adapter = Adapter(morlac, work)
    adapter.proc.stdin.write(b"Content-Length: 1073741824\r\n\r\n")
    adapter.proc.stdin.flush()
    try:
        adapter.proc.wait(timeout=120)
    except subprocess.TimeoutExpired:
        pass
    status, out, err = adapter.finish()
    check(status == 1 and err.startswith("Error: dap: Content-Length acima do limite"),
          f"over the cap: {status} {err!r}")


def test_leaving_ends_the_program(morlac, work):
    stopped = os.path.join(work, "stopped.prw")
    with open(stopped, "w") as f:
        f.write('ConOut("a")\nConOut("b")\n')
    sleeping = os.path.join(work, "sleeping.prw")
    with open(sleeping, "w") as f:
        f.write('ConOut("sleeping")\nSleep(600000)\n')
    for program, wait_for in ((stopped, "stopped"), (sleeping, "output")):
        adapter = Adapter(morlac, work)
        adapter.send("initialize")
        adapter.send("launch", {"program": program, "stopOnEntry": program == stopped})
        adapter.send("configurationDone")
        adapter.event(wait_for)
        started = time.monotonic()
        adapter.send("disconnect")
        status, out, err = adapter.finish(timeout=300)
        took = time.monotonic() - started
        name = os.path.basename(program)
        check(status == 0, f"{name}: status {status} ({err!r})")
        # The sleeping program would run 600 s: ending well before shows the
        # disconnect ended it, whatever the load.
        check(took < 200, f"{name}: the process ended {took:.1f} s after the disconnect")


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    morlac = os.path.abspath(args.morlac)
    tests = [test_output_events_and_nothing_else, test_exit_statuses, test_leaving_ends_the_program]
    passed = failed = 0
    with tempfile.TemporaryDirectory(prefix="morlac-debug-") as work:
        for test in tests:
            before = len(failures)
            test(morlac, work)
            ok = len(failures) == before
            passed, failed = passed + ok, failed + (not ok)
            print(("ok   " if ok else "FAIL ") + test.__name__)
    print(f"{passed} passed, {failed} failed")
    return 1 if failed else 0

if __name__ == "__main__":
    sys.exit(main())
