#!/usr/bin/env python3
"""Writes src/cli/startup_order.ld: the functions every start of morlac runs,
gathered by the link in one stretch of the executable.

Usage: scripts/startup-order.py [--morlac build/src/cli/morlac] [--out src/cli/startup_order.ld]

It runs the driver under valgrind's callgrind on a few small programs (an
empty one, one that prints, one that fails), lists every function of the
executable they ran, in the order callgrind first met them, and writes a
linker script that places those functions' sections (each function has its
own in optimised builds) before the rest of the code. Code run on every
start then faults in a handful of pages instead of one or two in every
module it passes through. A name that no longer exists matches nothing and
costs nothing, so a stale list only loses some of the gain: rerun the script
after large changes to the driver's start-up path.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)

PROGRAMS = {
    "empty.prw": "// nothing to do\n",
    "hello.prw": 'ConOut("Hello")\nConOut(Upper("hello"))\n',
    "fails.prw": 'UserException("stop")\n',
}


def functions_run(morlac, folder, program):
    """Mangled names of the executable's functions one run executed, in
    the order callgrind lists them."""
    out = os.path.join(folder, program + ".callgrind")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", f"--callgrind-out-file={out}",
                    morlac, "run", os.path.join(folder, program)],
                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    binary = os.path.realpath(morlac)
    objects, names, found = {}, {}, []
    current_object = None
    # Names and objects are compressed: the first mention of an id, in any
    # of the lines, gives its text.
    for line in open(out, encoding="utf-8", errors="replace"):
        m = re.match(r"(c?ob|c?fn)=\((\d+)\)(?: (.*))?$", line.rstrip("\n"))
        if not m:
            continue
        kind, key, text = m.groups()
        if kind.endswith("ob"):
            if text:
                # Valgrind does not own code outside the sections it knows
                # (the stretch this script makes) to the executable.
                objects[key] = text if text == "???" else os.path.realpath(text)
            if kind == "ob":
                current_object = objects.get(key)
            continue
        if text:
            names[key] = text
        name = names.get(key)
        if kind == "fn" and current_object in (binary, "???") and name and re.fullmatch(r"[A-Za-z_][A-Za-z0-9_.$]*", name):
            found.append(name)
    return found


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", default=os.path.join(ROOT, "build", "src", "cli", "morlac"))
    parser.add_argument("--out", default=os.path.join(ROOT, "src", "cli", "startup_order.ld"))
    opts = parser.parse_args()
    order, seen = [], set()
    with tempfile.TemporaryDirectory() as folder:
        for program, text in PROGRAMS.items():
            with open(os.path.join(folder, program), "w") as f:
                f.write(text)
        for program in PROGRAMS:
            for name in functions_run(opts.morlac, folder, program):
                if name not in seen:
                    seen.add(name)
                    order.append(name)
    if not order:
        print("no function found: is valgrind installed, and the binary built?", file=sys.stderr)
        return 1
    with open(opts.out, "w") as f:
        f.write("/* Written by scripts/startup-order.py: the functions every start of the\n"
                "   driver runs, in one stretch before the rest of the code (see there). */\n"
                "SECTIONS\n{\n  .text.startup_path :\n  {\n"
                "    HIDDEN(__morlac_startup_text_start = .);\n"
                "    *(.text.startup .text.startup.*)\n"
                "    *(.text.hot .text.hot.*)\n")
        for name in order:
            f.write(f"    *(.text.{name})\n")
            # Callgrind names a constructor or destructor by its complete-object
            # symbol (C1, D1), an alias of the base-object one (C2, D2) whose
            # section holds the code.
            base = re.sub(r"([CD])1(E|I)", r"\g<1>2\2", name)
            if base != name:
                f.write(f"    *(.text.{base})\n")
        f.write("    HIDDEN(__morlac_startup_text_end = .);\n  }\n}\nINSERT BEFORE .text;\n")
    print(f"{len(order)} functions written to {opts.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
