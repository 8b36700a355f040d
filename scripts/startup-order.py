#!/usr/bin/env python3
"""Writes src/cli/startup_order.ld: the functions every start of morlac runs,
gathered by the link in one stretch of the executable.

Usage: scripts/startup-order.py [--morlac build/src/cli/morlac] [--out src/cli/startup_order.ld]
       scripts/startup-order.py --check [--morlac ...] [--out ...]

It runs the driver under valgrind's callgrind on a few small programs (an
empty one, one that prints, one that fails), lists every function of the
executable they ran, in the order callgrind first met them, and writes a
linker script that places those functions' sections (each function has its
own in optimised builds) before the rest of the code. Code run on every
start then faults in a handful of pages instead of one or two in every
module it passes through. The script also gathers the constants of the
system's own modules (and the few library constants a start reads) in a
stretch of their own, which the driver maps in at once like the code. A
name that no longer exists matches nothing and costs nothing, so a stale
list only loses some of the gain: rerun the script after changes to the
driver's start-up path.

With --check it writes nothing and fails when the list has drifted from what
the binary runs: more than a tenth of its names no longer met at start-up, or
more than a tenth of the functions met at start-up missing from it. The test
suite runs the check on optimised builds.
"""
import argparse
import os
import re
import shutil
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
    """Mangled names of the executable's functions one run executed on its
    main thread, in the order callgrind lists them. Other threads (the held
    output's flusher, say) run at start-up only when the scheduler lets them
    before the run ends, so they would make the list depend on the load."""
    out = os.path.join(folder, program + ".callgrind")
    subprocess.run(["valgrind", "--tool=callgrind", "--demangle=no", "--separate-threads=yes",
                    f"--callgrind-out-file={out}",
                    morlac, "run", os.path.join(folder, program)],
                   cwd=folder, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, check=False)
    binary = os.path.realpath(morlac)
    objects, names, found = {}, {}, []
    current_object = None
    # Names and objects are compressed: the first mention of an id, in any
    # of the lines, gives its text.
    # With threads apart, callgrind writes each to the name and "-NN".
    for line in open(out + "-01", encoding="utf-8", errors="replace"):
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


# Objects built without a section per function whose code every start runs
# before the driver's first line: the C runtime's entry and its frame set-up,
# libgcc's processor probe and nettle's (static initialisers), and atexit.
RUNTIME_OBJECTS = [
    "*crt1.o",
    "*crtbeginS.o",
    "*libgcc.a:cpuinfo.o",
    "*libgcc.a:_popcountsi2.o",
    "*libnettle.a:cpuid.o",
    "*libc_nonshared.a:atexit.oS",
]

# Objects whose constants (.rodata and its parts) go together in a stretch
# of their own, which the driver maps in at once: the system's own modules
# (the names, strings and small tables the registrars and the front end
# read at every start, spread over the modules' constants otherwise) and
# the few constants of the libraries a start reads.
CONSTANT_OBJECTS = [
    "*CMakeFiles/morlac*.dir/*",
    "*libmorlac_*.a:*",
    "*libgcc.a:cpuinfo.o",
    "*libnettle.a:fat-x86_64.o",
    "*libstdc++.a:hashtable_c++0x.o",
]


# The share of the list (or of what start-up runs) that may differ before
# the check asks for the list to be written again.
DRIFT = 0.10

# The pages of code outside the stretch that start-up functions may begin
# on before the check asks for the list again: a few names missing cost
# little, but a renamed class whose functions all fall out of the list costs
# a page fault for every page they lie on, while the names alone stay under
# the share above.
PAGES_OUTSIDE = 4


def pages_outside(morlac, names):
    """The pages (4 KB) outside the stretch on which functions of `names`
    begin, by the executable's symbol table; empty when the executable has
    no stretch."""
    out = subprocess.run(["nm", "--defined-only", morlac], capture_output=True, text=True, check=False).stdout
    address = {}
    for line in out.splitlines():
        parts = line.split()
        if len(parts) == 3:
            address.setdefault(parts[2], int(parts[0], 16))
    start = address.get("__morlac_startup_text_start")
    end = address.get("__morlac_startup_text_end")
    if start is None or end is None:
        return []
    return sorted({address[n] >> 12 for n in names if n in address and not start <= address[n] < end})


def listed_names(path):
    """The function names a written list holds, without the base-object
    aliases the writer adds beside constructors and destructors."""
    names = []
    for line in open(path, encoding="utf-8"):
        m = re.fullmatch(r"\s*\*\(\.text\.([A-Za-z_][A-Za-z0-9_.$]*)\)\s*", line)
        if m:
            names.append(m.group(1))
    written = set(names)
    return [n for n in names if complete_object(n) == n or complete_object(n) not in written]


def complete_object(name):
    """The complete-object symbol (C1, D1) of a base-object one (C2, D2)."""
    return re.sub(r"([CD])2(E|I)", r"\g<1>1\2", name)


def check(order, path, morlac):
    listed = set(listed_names(path))
    run = set(order)
    stale = sorted(listed - run)
    missing = [n for n in order if n not in listed]
    outside = pages_outside(morlac, order)
    print(f"{len(listed)} functions listed, {len(run)} run at start-up: "
          f"{len(stale)} listed but not run, {len(missing)} run but not listed; "
          f"start-up code begins on {len(outside)} pages outside the stretch")
    if len(stale) > DRIFT * len(listed) or len(missing) > DRIFT * len(run) or len(outside) > PAGES_OUTSIDE:
        for name in stale[:20]:
            print(f"  listed, not run: {name}")
        for name in missing[:20]:
            print(f"  run, not listed: {name}")
        print(f"the start-up list has drifted: run scripts/startup-order.py --morlac <an optimised morlac> "
              f"and commit {os.path.relpath(path, ROOT)}", file=sys.stderr)
        return 1
    return 0


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", default=os.path.join(ROOT, "build", "src", "cli", "morlac"))
    parser.add_argument("--out", default=os.path.join(ROOT, "src", "cli", "startup_order.ld"))
    parser.add_argument("--check", action="store_true", help="compare with the list instead of writing it")
    opts = parser.parse_args()
    opts.morlac = os.path.abspath(opts.morlac)
    if shutil.which("valgrind") is None:
        print("valgrind is not installed (scripts/install-deps.sh --test installs it)", file=sys.stderr)
        return 77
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
    if opts.check:
        return check(order, opts.out, opts.morlac)
    with open(opts.out, "w") as f:
        f.write("/* Written by scripts/startup-order.py: the functions every start of the\n"
                "   driver runs, in one stretch before the rest of the code (see there). */\n"
                "SECTIONS\n{\n  .text.startup_path :\n  {\n"
                "    HIDDEN(__morlac_startup_text_start = .);\n"
                "    *(.text.startup .text.startup.*)\n")
        for pattern in RUNTIME_OBJECTS:
            f.write(f"    {pattern}(.text)\n")
        for name in order:
            f.write(f"    *(.text.{name})\n")
            # Callgrind names a constructor or destructor by its complete-object
            # symbol (C1, D1), an alias of the base-object one (C2, D2) whose
            # section holds the code.
            base = re.sub(r"([CD])1(E|I)", r"\g<1>2\2", name)
            if base != name:
                f.write(f"    *(.text.{base})\n")
        f.write("    HIDDEN(__morlac_startup_text_end = .);\n  }\n}\nINSERT BEFORE .text;\n")
        f.write("SECTIONS\n{\n  .rodata.startup_path :\n  {\n"
                "    HIDDEN(__morlac_startup_rodata_start = .);\n")
        for pattern in CONSTANT_OBJECTS:
            f.write(f"    {pattern}(.rodata .rodata.*)\n")
        f.write("    HIDDEN(__morlac_startup_rodata_end = .);\n  }\n}\nINSERT AFTER .rodata;\n")
    print(f"{len(order)} functions written to {opts.out}")
    return 0


if __name__ == "__main__":
    sys.exit(main())
