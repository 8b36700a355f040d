"""The end of a database test script: its failures printed (a morlac
process that died of a signal unasked among them, see checklist.py), its
exit status."""
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import deaths  # noqa: E402


def report(failures):
    failures = list(failures) + ["morlac died of a signal: " + death for death in deaths()]
    for failure in failures:
        print("FAIL:", failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0
