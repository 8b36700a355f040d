"""The end of a database test script: its failures printed, its exit status."""


def report(failures):
    for failure in failures:
        print("FAIL:", failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0
