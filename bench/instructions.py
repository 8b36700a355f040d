#!/usr/bin/env python3
"""Counts the instructions two morlac builds run on each workload.

Usage: bench/instructions.py BASE_MORLAC NEW_MORLAC [--jobs 3]
                             [--valgrind valgrind] [workload.prw ...]
       bench/instructions.py --constructs MORLAC [BASE_MORLAC] [--lua lua5.4]

Every workload runs once under each binary with Cachegrind
(`valgrind --tool=cachegrind --cache-sim=no`), and the table shows the
instructions each run executed (Cachegrind's "I refs") and the change from
the first binary to the second, in percent. The count does not depend on
the machine's load, so a change of a tenth of a percent is real; it is the
figure to compare two builds of the run loop by, where wall-clock time
needs many runs side by side. A run that fails, or whose output differs
between the two binaries, is reported instead of a count.

With no workloads named, all of bench/vm/*.prw and bench/anchors/*.prw run.
The last line is the geometric mean of the ratios.

With --constructs it counts instead what single constructs cost, in
instructions each, beside the same construct in Lua 5.4 (and in a second
morlac build when one is named): evaluating a code block (written in the
source or compiled from a text), a function call of the same arity, a
block evaluated by AEVAL, a `_Super:` call and a plain method call, a
method call and a property read at sites that meet six classes, SUBSTR of
one character, ISALPHA and ISDIGIT. Each construct is a loop run with and
without it, each N and 2N times: (I(2N) - I(N)) / N of the loop with it,
less the same of the loop without, is the construct's cost, start-up and
set-up cancelled. Lua's twins are written as Lua programs do the same
(a closure call, `Parent.method(self, ...)`, `s:sub(i, i)`, `c:match`).
"""
import argparse
import concurrent.futures
import glob
import math
import os
import re
import subprocess
import sys

HERE = os.path.dirname(os.path.abspath(__file__))
I_REFS = re.compile(r"I\s+refs:\s+([\d,]+)")


def count(valgrind, morlac, prw):
    """(instructions, stdout) of one run, or (None, error text)."""
    cmd = [valgrind, "--tool=cachegrind", "--cache-sim=no",
           "--cachegrind-out-file=/dev/null", morlac, "run", prw]
    try:
        proc = subprocess.run(cmd, capture_output=True, text=True, timeout=1800)
    except subprocess.TimeoutExpired:
        return None, "timed out"
    found = I_REFS.search(proc.stderr)
    if proc.returncode != 0 or not found:
        tail = proc.stderr.strip().splitlines()[-3:]
        return None, "failed (exit %d): %s" % (proc.returncode, " | ".join(tail))
    return int(found.group(1).replace(",", "")), proc.stdout


# --- construct costs (--constructs) -----------------------------------------

# Classes the class constructs share: a base class and six children, each
# with its own Total; Kid's Val reaches its parent's in the three ways the
# constructs compare.
PRW_CLASSES = """
Class Doc
    Data nQty
    Data nPrice
    Method New(nQty, nPrice) Constructor
    Method Total()
    Method Val(n)
EndClass
Method New(nQty, nPrice) Class Doc
    ::nQty := nQty
    ::nPrice := nPrice
Return Self
Method Total() Class Doc
Return ::nQty * ::nPrice
Method Val(n) Class Doc
Return n + ::nQty
Class Kid From Doc
    Method Val(n)
    Method Same(n)
EndClass
Method Val(n) Class Kid
Return {KIDVAL}
Method Same(n) Class Kid
Return n + ::nQty
""" + "".join("""
Class Doc%d From Doc
    Method Total()
EndClass
Method Total() Class Doc%d
Return ::nQty * ::nPrice + %d
""" % (k, k, k) for k in range(6))

LUA_CLASSES = """
local Doc = {}
Doc.__index = Doc
function Doc.new(class, qty, price)
    local o = setmetatable({}, class)
    o.qty = qty
    o.price = price
    return o
end
function Doc:total() return self.qty * self.price end
function Doc:val(n) return n + self.qty end
local Kid = setmetatable({}, {__index = Doc})
Kid.__index = Kid
function Kid:val(n) return {KIDVAL} end
function Kid:same(n) return n + self.qty end
local kinds = {}
""" + "".join("""
local Doc%d = setmetatable({}, {__index = Doc})
Doc%d.__index = Doc%d
function Doc%d:total() return self.qty * self.price + %d end
kinds[#kinds + 1] = Doc%d
""" % (k, k, k, k, k, k) for k in range(6))

PRW_PROGRAM = """{CLASSES}
Static Function Dbl(r)
Return r[2] * 2

User Function Main()
    Local i, k, x := 0, ch, n := 0, a := {{1, 2, 3}}, b := {{|r| r[2] * 2}}
    Local bText := &("{{|r| r[2] * 2}}"), aTen := {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}
    Local cText := "Soma(Preco * 1.25) + Desconto_2 - 40 / Qtd", aChars := {{}}, aDocs := {{}}, o
    Local oKid := Kid():New(1, 2)
    For i := 1 To Len(cText)
        AAdd(aChars, SubStr(cText, i, 1))
    Next
    AAdd(aDocs, Doc0():New(1, 2))
    AAdd(aDocs, Doc1():New(2, 2))
    AAdd(aDocs, Doc2():New(3, 2))
    AAdd(aDocs, Doc3():New(4, 2))
    AAdd(aDocs, Doc4():New(5, 2))
    AAdd(aDocs, Doc5():New(6, 2))
    For i := 1 To {N}
        k := i % 40 + 1
        o := aDocs[i % 6 + 1]
        ch := aChars[k]
        {BODY}
    Next
    ConOut(x, n)
Return
"""

LUA_PROGRAM = """{CLASSES}
local function dbl(r) return r[2] * 2 end
local x, n, a = 0, 0, {{1, 2, 3}}
local b = function(r) return r[2] * 2 end
local bText = load("return function(r) return r[2] * 2 end")()
local aTen = {{1, 2, 3, 4, 5, 6, 7, 8, 9, 10}}
local cText = "Soma(Preco * 1.25) + Desconto_2 - 40 / Qtd"
local aChars, aDocs = {{}}, {{}}
for i = 1, #cText do aChars[#aChars + 1] = cText:sub(i, i) end
for k = 1, 6 do aDocs[k] = Doc.new(kinds[k], k, 2) end
local oKid = Doc.new(Kid, 1, 2)
for i = 1, {N} do
    local k = i % 40 + 1
    local o = aDocs[i % 6 + 1]
    local ch = aChars[k]
    {BODY}
end
print(x, n)
"""

# name, morlac body, Lua body, Kid:Val's body in morlac and in Lua. The
# loop without the construct is the same with the body "x := x + 1".
CONSTRUCTS = [
    ("block call, Eval(b, a)", "x := x + Eval(b, a)", "x = x + b(a)"),
    ("compiled block call, Eval(&(text), a)", "x := x + Eval(bText, a)", "x = x + bText(a)"),
    ("function call, Dbl(a)", "x := x + Dbl(a)", "x = x + dbl(a)"),
    ("AEval(a, {|v| x += v}), 10 elements", "AEval(aTen, {|v| x += v})",
     "local add = function(v) x = x + v end\n    for _, v in ipairs(aTen) do add(v) end"),
    ("_Super:Val(n)", "x := x + oKid:Val(i)", "x = x + oKid:val(i)", "_Super:Val(n)", "Doc.val(self, n)"),
    ("plain method call, ::Same(n)", "x := x + oKid:Val(i)", "x = x + oKid:val(i)", "::Same(n)", "self:same(n)"),
    ("method call, 6 classes at the site", "x := x + o:Total()", "x = x + o:total()"),
    ("property read, 6 classes at the site", "x := x + o:nQty", "x = x + o.qty"),
    ("SubStr of one character", "ch := SubStr(cText, k, 1)", "ch = cText:sub(k, k)"),
    ("IsAlpha", "If IsAlpha(ch)\n            n++\n        EndIf",
     "if ch:match(\"^%a\") then n = n + 1 end"),
    ("IsDigit", "If IsDigit(ch)\n            n++\n        EndIf",
     "if ch:match(\"^%d\") then n = n + 1 end"),
]
# The loop without the construct; for the calls reaching a parent's
# method, the same call whose method does the work itself.
BASE_BODY = ("x := x + 1", "x = x + 1")
KID_WORK = ("n + ::nQty", "n + self.qty")
CONSTRUCT_ROUNDS = 20000


def construct_texts(construct, with_it, rounds):
    """(morlac program, Lua program) of one construct's loop."""
    name, prw_body, lua_body = construct[:3]
    kid_prw, kid_lua = construct[3:] if len(construct) > 3 else KID_WORK
    if not with_it:
        if len(construct) > 3:
            kid_prw, kid_lua = KID_WORK
        else:
            prw_body, lua_body = BASE_BODY
    prw = PRW_PROGRAM.format(CLASSES=PRW_CLASSES.replace("{KIDVAL}", kid_prw), N=rounds, BODY=prw_body)
    lua = LUA_PROGRAM.format(CLASSES=LUA_CLASSES.replace("{KIDVAL}", kid_lua), N=rounds, BODY=lua_body)
    return prw, lua


def count_command(valgrind, cmd):
    """Instructions of one run, or None (with the error printed)."""
    proc = subprocess.run([valgrind, "--tool=cachegrind", "--cache-sim=no", "--cachegrind-out-file=/dev/null"]
                          + cmd, capture_output=True, text=True, timeout=1800)
    found = I_REFS.search(proc.stderr)
    if proc.returncode != 0 or not found:
        print("failed: %s: %s" % (" ".join(cmd), " | ".join(proc.stderr.strip().splitlines()[-3:])),
              file=sys.stderr)
        return None
    return int(found.group(1).replace(",", ""))


def run_constructs(opts):
    import tempfile
    binaries = [("morlac", opts.binaries[0])] + ([("base", opts.binaries[1])] if len(opts.binaries) > 1 else [])
    runners = binaries + [("lua", opts.lua)]
    folder = tempfile.mkdtemp(prefix="constructs-")
    chosen = [c for c, construct in enumerate(CONSTRUCTS)
              if not opts.only or any(part in construct[0] for part in opts.only)]
    jobs = {}
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        for c in chosen:
            construct = CONSTRUCTS[c]
            for with_it in (False, True):
                for rounds in (CONSTRUCT_ROUNDS, 2 * CONSTRUCT_ROUNDS):
                    prw, lua = construct_texts(construct, with_it, rounds)
                    stem = os.path.join(folder, "c%d_%d_%d" % (c, with_it, rounds))
                    with open(stem + ".prw", "w") as f:
                        f.write(prw)
                    with open(stem + ".lua", "w") as f:
                        f.write(lua)
                    for label, binary in runners:
                        cmd = [binary, stem + ".lua"] if label == "lua" else [binary, "run", stem + ".prw"]
                        jobs[(c, with_it, rounds, label)] = pool.submit(count_command, opts.valgrind, cmd)
        counts = {key: job.result() for key, job in jobs.items()}

    def cost(c, label):
        got = [counts[(c, w, r, label)] for w in (False, True) for r in (CONSTRUCT_ROUNDS, 2 * CONSTRUCT_ROUNDS)]
        if None in got:
            return None
        without = (got[1] - got[0]) / CONSTRUCT_ROUNDS
        with_it = (got[3] - got[2]) / CONSTRUCT_ROUNDS
        return with_it - without

    head = "%-40s %9s" % ("construct (instructions each)", "morlac")
    if len(binaries) > 1:
        head += " %9s" % "base"
    print(head + " %9s %7s" % ("lua 5.4", "/lua"))
    for c in chosen:
        construct = CONSTRUCTS[c]
        mine, lua = cost(c, "morlac"), cost(c, "lua")
        line = "%-40s %9s" % (construct[0], "-" if mine is None else "%.0f" % mine)
        if len(binaries) > 1:
            base = cost(c, "base")
            line += " %9s" % ("-" if base is None else "%.0f" % base)
        ratio = "%.2f" % (mine / lua) if mine is not None and lua else "-"
        print(line + " %9s %7s" % ("-" if lua is None else "%.0f" % lua, ratio))
    return 0


def main():
    if "--constructs" in sys.argv[1:]:
        parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
        parser.add_argument("--constructs", action="store_true")
        parser.add_argument("binaries", nargs="+", help="the morlac binary measured, and one to compare it with")
        parser.add_argument("--lua", default="lua5.4")
        parser.add_argument("--jobs", type=int, default=3, help="runs at once (default 3)")
        parser.add_argument("--valgrind", default="valgrind")
        parser.add_argument("--only", action="append", help="the constructs whose name holds this text")
        return run_constructs(parser.parse_args())
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("base", help="the morlac binary to compare against")
    parser.add_argument("new", help="the morlac binary measured")
    parser.add_argument("workloads", nargs="*", help=".prw files (default: bench/vm and bench/anchors)")
    parser.add_argument("--jobs", type=int, default=3, help="runs at once (default 3)")
    parser.add_argument("--valgrind", default="valgrind")
    opts = parser.parse_args()

    workloads = opts.workloads or (sorted(glob.glob(os.path.join(HERE, "vm", "*.prw")))
                                   + sorted(glob.glob(os.path.join(HERE, "anchors", "*.prw"))))
    runs = [(prw, binary) for prw in workloads for binary in (opts.base, opts.new)]
    with concurrent.futures.ThreadPoolExecutor(max_workers=opts.jobs) as pool:
        futures = {run: pool.submit(count, opts.valgrind, run[1], run[0]) for run in runs}
        results = {run: future.result() for run, future in futures.items()}

    name_width = max(len(os.path.relpath(prw, HERE)) for prw in workloads)
    print("%-*s %15s %15s %8s" % (name_width, "workload", "base", "new", "change"))
    logs = []
    for prw in workloads:
        name = os.path.relpath(prw, HERE)
        (base, base_out), (new, new_out) = results[(prw, opts.base)], results[(prw, opts.new)]
        if base is None or new is None:
            print("%-*s %s" % (name_width, name, base_out if base is None else new_out))
            continue
        if base_out != new_out:
            print("%-*s outputs differ" % (name_width, name))
            continue
        logs.append(math.log(new / base))
        print("%-*s %15s %15s %+7.2f%%" % (name_width, name, "{:,}".format(base), "{:,}".format(new),
                                          (new / base - 1) * 100))
    if logs:
        print("%-*s %31s %+7.2f%%" % (name_width, "geometric mean", "",
                                      (math.exp(sum(logs) / len(logs)) - 1) * 100))
    return 0


if __name__ == "__main__":
    sys.exit(main())
