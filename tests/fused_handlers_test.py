#!/usr/bin/env python3
"""Every fused instruction's handler (src/vm/fused_forms.inc) begins where the
one before it has ended: each row opens its handler, and a row written inside
another handler leaves that one's label running the wrong code, which falls
back to the instructions one by one and so gives right answers slowly, unseen
by any output. The list of fused instructions is made out of the same rows in
the same order, so a row and its handler are found at one place."""
import os
import re
import sys

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "vm", "fused_forms.inc")


def code_lines(text):
    """The file's lines without comments, strings and preprocessor lines."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    in_directive = False
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if in_directive or stripped.startswith("#"):
            in_directive = stripped.endswith("\\")
            continue
        line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
        line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
        yield number, line.split("//")[0]


def main():
    depth = 0
    faults = []
    rows = 0
    for number, line in code_lines(open(PATH).read()):
        if re.match(r"\s*FUSED_FORM\(", line):
            rows += 1
            if depth != 0:
                faults.append("line %d: %s opens inside another handler" % (number, line.strip()))
        depth += line.count("{") - line.count("}")
    if depth != 0:
        faults.append("the braces of the file do not balance (%+d)" % depth)
    if rows == 0:
        faults.append("the file holds no FUSED_FORM rows")
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
