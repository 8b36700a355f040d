"""What the protocol tests share: a checklist whose checks pass or record
what failed, reported all at the end instead of stopping at the first, a
free loopback TCP port, and running a server out of memory."""
import os
import resource
import socket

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
        for failure in self.failures:
            print("FAIL", failure)
        print("%d passed, %d failed" % (self.passed, len(self.failures)))
        return 1 if self.failures else 0


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]
