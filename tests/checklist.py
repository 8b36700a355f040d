"""The protocol tests' checklist: each check passes or records what failed,
and the test reports them all at the end instead of stopping at the first."""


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
