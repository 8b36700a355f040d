"""What the protocol tests share: a checklist whose checks pass or record
what failed, reported all at the end instead of stopping at the first, and
a free loopback TCP port."""
import socket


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
