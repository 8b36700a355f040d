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


def raw_exchange(port, request, half_close=False, timeout=20):
    """Sends the bytes on a connection of its own, then (when half_close)
    ends the sending side, and reads until the server closes: the statuses
    of every answer head (interim ones included), the bytes read, and
    whether the server closed the connection in the end."""
    with socket.create_connection(("127.0.0.1", port), timeout=timeout) as conn:
        conn.sendall(request)
        if half_close:
            conn.shutdown(socket.SHUT_WR)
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
    return [int(code) for code in re.findall(rb"(?:^|\n)HTTP/1\.[01] (\d{3}) ", got)], got, closed


def check_framing(c, port, head, behind):
    """Each case of FRAMING_REFUSALS sent on a connection of its own as the
    head's fields and a blank line, with the request `behind` (which closes
    its connection) as the bytes that follow: the case's status alone is
    answered and the connection closed, `behind` is never run. Behind a
    well-framed chunked body (an empty one, its coding's name in capitals)
    both are answered 200."""

    def exchange(request):
        statuses, _, closed = raw_exchange(port, request, timeout=10)
        return statuses, closed

    for fields, status in FRAMING_REFUSALS:
        request = head + b"".join(field.encode() + b"\r\n" for field in fields) + b"\r\n" + behind
        c.equal("framing: " + " / ".join(fields), exchange(request), ([status], True))
    framed = head + b"Transfer-Encoding: CHUNKED\r\n\r\n0\r\n\r\n" + behind
    c.equal("framing: a chunked body, then a request", exchange(framed), ([200, 200], True))


def check_message_rules(c, port, host, quick, slow=None):
    """A request's Host and the end of a client's side, as HTTP/1.1 has
    them. `quick` is a GET path answered at once, `slow` one whose answer
    takes a while (none: every answer is quick), `host` the Host field's
    line. An HTTP/1.1 request without Host, and any request with two, is
    refused with 400 and its connection closed; a client that ends its
    side (shutdown) after a whole request, also one with a body, gets its
    answer (after an interim 100 Continue at most), then the connection
    closes."""
    one = b"GET " + quick + b" HTTP/1.1\r\n"
    for what, request in (
            ("no Host", one + b"\r\n"),
            ("two Hosts", one + host + host + b"\r\n"),
            ("two Hosts in other letters", one + host + host.replace(b"Host:", b"hOST:") + b"\r\n"),
            ("two Hosts, HTTP/1.0", b"GET " + quick + b" HTTP/1.0\r\n" + host + host + b"\r\n")):
        statuses, _, closed = raw_exchange(port, request)
        c.equal("message rules: %s refused" % what, (statuses, closed), ([400], True))
    statuses, _, closed = raw_exchange(port, one + host + b"Connection: close\r\n\r\n")
    c.equal("message rules: one Host answered", (statuses, closed), ([200], True))
    # Each with the status wanted, none when any answer will do (a route
    # may not take a POST).
    cases = [("a whole request", one + host + b"\r\n", 200),
             ("a request with a body", b"POST " + quick + b" HTTP/1.1\r\n" + host + b"Content-Length: 2\r\n\r\n{}", None)]
    if slow:
        cases.append(("a request whose answer takes a while", b"GET " + slow + b" HTTP/1.1\r\n" + host + b"\r\n", 200))
        cases.append(("the same, HTTP/1.0", b"GET " + slow + b" HTTP/1.0\r\n" + host + b"\r\n", 200))
    for what, request, status in cases:
        statuses, _, closed = raw_exchange(port, request, half_close=True)
        final = [code for code in statuses if code >= 200]
        interim = [code for code in statuses if code < 200]
        wanted = [status if status else (final[0] if final else 200)]
        c.equal("message rules: half-closed after %s, answered and closed" % what,
                (final, closed, set(interim) <= {100}), (wanted, True, True))
