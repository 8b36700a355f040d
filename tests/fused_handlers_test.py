#!/usr/bin/env python3
"""Every handler of a fused instruction (src/vm/run_loop_fused.inc) begins where the
one before it has ended: a handler written inside another leaves that one's
label running the wrong code, which falls back to the instructions one by one
and so gives right answers slowly, unseen by any output. The handlers also
stand in the order of the list's rows (src/vm/fused.h), but for those of the
instructions with copies, which the file makes from the list, so a row and its
handler are found at one place."""
import os
import re
import sys

SOURCES = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src", "vm")
PATH = os.path.join(SOURCES, "run_loop_fused.inc")
LIST = os.path.join(SOURCES, "fused.h")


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
    rows = [name for name, copies in re.findall(r"\bX\((\w+), (\d+),", open(LIST).read()) if copies == "0"]
    handlers = [name for _, line in code_lines(open(PATH).read()) for name in re.findall(r"\bVM_FUSED\((\w+)\)", line)]
    if handlers != rows:
        at = next((i for i, pair in enumerate(zip(handlers, rows)) if pair[0] != pair[1]), min(len(handlers), len(rows)))
        faults.append("the handlers leave the list's order at %s (the list has %s there)" %
                      (handlers[at] if at < len(handlers) else "the end", rows[at] if at < len(rows) else "nothing"))
    for fault in faults:
        print(fault)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
