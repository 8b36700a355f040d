#!/usr/bin/env python3
"""Every handler of a fused instruction (src/vm/run_loop_fused.inc) begins where the
one before it has ended: a handler written inside another leaves that one's
label running the wrong code, which falls back to the instructions one by one
and so gives right answers slowly, unseen by any output."""
import os
import re
import sys

PATH = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "vm", "run_loop_fused.inc")


def code_lines(text):
    """The file's lines without comments, strings and macro definitions."""
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    in_define = False
    for number, line in enumerate(text.split("\n"), 1):
        stripped = line.strip()
        if in_define or stripped.startswith("#"):
            in_define = stripped.endswith("\\")
            continue
        line = re.sub(r'"(\\.|[^"\\])*"', '""', line)
        line = re.sub(r"'(\\.|[^'\\])*'", "''", line)
        yield number, line.split("//")[0]


def main():
    depth = 0
    faults = []
    for number, line in code_lines(open(PATH).read()):
        if re.match(r"\s*VM_FUSED\(", line) and depth != 0:
            faults.append("line %d: %s opens inside another handler" % (number, line.strip()))
        depth += line.count("{") - line.count("}")
    if depth != 0:
        faults.append("the braces of the file do not balance (%+d)" % depth)
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
