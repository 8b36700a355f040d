"""What the protocol tests share: a checklist whose checks pass or record
what failed, reported all at the end instead of stopping at the first, a
free loopback TCP port, running a server out of memory, and a watch on every
morlac process the test starts: one that dies of a signal the test did not
send it (a crash, a sanitizer's runtime failing) fails the test, even when
everything it was checked for came out right."""
import os
import re
import resource
import signal
import socket
import subprocess
import threading

# Morlac processes that died of a signal nobody sent them: "<command>: <signal>".
_DEATHS = []
_DEATHS_LOCK = threading.Lock()


class _WatchedPopen(subprocess.Popen):
    """subprocess.Popen that records a morlac child's death by a signal
    which did not come through send_signal, kill or terminate."""

    def send_signal(self, sig):
        self._signalled = True
        super().send_signal(sig)

    def _handle_exitstatus(self, *args, **kwargs):
        super()._handle_exitstatus(*args, **kwargs)
        if self.returncode is not None and self.returncode < 0 and not getattr(self, "_signalled", False):
            command = self.args if isinstance(self.args, (list, tuple)) else [self.args]
            if os.path.basename(str(command[0])) == "morlac":
                with _DEATHS_LOCK:
                    _DEATHS.append("%s: %s" % (" ".join(map(str, command)), signal.Signals(-self.returncode).name))


# subprocess.run and every Popen of the tests go through it.
subprocess.Popen = _WatchedPopen


def deaths():
    """The morlac processes started so far that died of a signal unasked."""
    with _DEATHS_LOCK:
        return list(_DEATHS)


def sanitized():
    """Whether the binary under test runs under a sanitizer (its tests are
    registered with MORLAC_SANITIZER set): its shadow memory takes no
    address-space limit."""
    return bool(os.environ.get("MORLAC_SANITIZER"))

# The body of a function that allocates until memory runs out.
EAT_MEMORY = """Local a := {}
While .T.
    AAdd(a, Replicate("x", 50000000) + Str(Len(a)))
EndDo
Return Len(a)
"""


def limited_address_space():
    """A child's preexec_fn: 1.5 GiB of address space, which a server and its
    threads start in and a function that eats memory soon exhausts."""
    limit = 1536 << 20
    resource.setrlimit(resource.RLIMIT_AS, (limit, limit))


class Check:
    def __init__(self):
        self.failures = []
        self.passed = 0

    def expect(self, what, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failures.append(what + (": " + str(detail) if detail else ""))
        return condition

    def equal(self, what, got, want):
        return self.expect(what, got == want, "got %r, want %r" % (got, want))

    def report(self):
        """Prints the failures and the tally; the test's exit status."""
        for death in deaths():
            self.failures.append("morlac died of a signal: " + death)
        for failure in self.failures:
            print("FAIL", failure)
        print("%d passed, %d failed" % (self.passed, len(self.failures)))
        return 1 if self.failures else 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Requests whose body cannot be framed, with the status that refuses them:
# 501 for a transfer coding the server does not do, 400 for a malformed
# list, two Transfer-Encoding fields, or one beside Content-Length.
FRAMING_REFUSALS = (
    (("Transfer-Encoding: gzip",), 501),
    (("Transfer-Encoding: identity",), 501),
    (("Transfer-Encoding: xchunked",), 501),
    (("Transfer-Encoding: chunked, gzip",), 501),
    (("Transfer-Encoding: chunked, identity",), 501),
    (("Transfer-Encoding: gzip, chunked",), 501),
    (('Transfer-Encoding: "chunked"',), 400),
    (("Transfer-Encoding: chunked, chunked",), 400),
    (("Transfer-Encoding: chunked;q=1",), 400),
    (("Transfer-Encoding: ,",), 400),
    (("Transfer-Encoding: chunked", "Transfer-Encoding: chunked"), 400),
    (("Transfer-Encoding: gzip", "Transfer-Encoding: chunked"), 400),
    (("Transfer-Encoding: chunked", "Content-Length: 5"), 400),
)


def check_framing(c, port, head, behind):
    """Each case of FRAMING_REFUSALS sent on a connection of its own as the
    head's fields and a blank line, with the request `behind` (which closes
    its connection) as the bytes that follow: the case's status alone is
    answered and the connection closed, `behind` is never run. Behind a
    well-framed chunked body (an empty one, its coding's name in capitals)
    both are answered 200."""

    def exchange(request):
        with socket.create_connection(("127.0.0.1", port), timeout=10) as conn:
            conn.sendall(request)
            got, closed = b"", False
            try:
                while True:
                    data = conn.recv(65536)
                    if not data:
                        closed = True
                        break
                    got += data
            except OSError:
                pass
        return [int(code) for code in re.findall(rb"HTTP/1\.1 (\d{3}) ", got)], closed

    for fields, status in FRAMING_REFUSALS:
        request = head + b"".join(field.encode() + b"\r\n" for field in fields) + b"\r\n" + behind
        c.equal("framing: " + " / ".join(fields), exchange(request), ([status], True))
    framed = head + b"Transfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n" + behind
    c.equal("framing: a chunked body, then a request", exchange(framed), ([200, 200], True))
