#!/usr/bin/env python3
"""Every program in examples/ does what its header says, through the real
morlac binary: the ones it says to run print what it says, the ones it says
to check pass the syntax check, the REST service answers curl on 127.0.0.1.
The training examples have a test of their own (tests/ml/examples_test.py).

  examples_test.py --morlac PATH --examples DIR
"""
import argparse
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time
import urllib.request

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import Check, free_port  # noqa: E402

# Hang guards only: each of these takes well under a second.
RUN_LIMIT = 300
START_LIMIT = 300

# file: (how, what its standard output must be; None for the check command)
EXAMPLES = {
    "hello.prw": ("run", ["Hello"]),
    "text_utils.prw": ("run", ['{"the": 2, "cat": 2, "saw": 1, "other": 1}']),
    "customer_class.tlpp": ("run", ["Refused: 4000", "000001 - ACME Ltda (  2.999,50)"]),
    "report.prw": ("check", None),
    "sales_report.prw": ("check", None),
    "screen.prw": ("check", None),
    # With its input piped, the prompts take their defaults and it ends.
    "terminal_ui.prw": ("run", None),
    "rest_service.prw": ("serve", None),
    "xor_adam.prw": ("tests/ml", None),
    "char_model.prw": ("tests/ml", None),
}


def morlac_run(morlac, args, folder, stdin=""):
    env = dict(os.environ, ZELVO_DB=os.path.join(folder, "zelvo.db"))
    return subprocess.run([morlac] + args, input=stdin, capture_output=True, text=True, cwd=folder, env=env,
                          timeout=RUN_LIMIT)


def header_names_command(c, path, how):
    """The header tells a reader the command this test runs."""
    with open(path, encoding="utf-8", errors="replace") as f:
        head = f.read(2000)
    name = os.path.basename(path)
    commands = ["morlac check examples/" + name] if how == "check" else \
        ["morlac run examples/" + name, "make run FILE=examples/" + name]
    c.expect(name + ": the header names " + " or ".join(map(repr, commands)), any(cmd in head for cmd in commands))


def check_run(c, morlac, path, want, folder):
    name = os.path.basename(path)
    proc = morlac_run(morlac, ["run", path], folder)
    c.equal(name + ": status", (proc.returncode, proc.stderr), (0, ""))
    if want is not None:
        c.equal(name + ": output", proc.stdout.splitlines(), want)


def check_terminal_ui(c, morlac, path, folder):
    proc = morlac_run(morlac, ["run", path], folder, stdin="")
    c.equal("terminal_ui.prw: status", (proc.returncode, proc.stderr), (0, ""))
    c.expect("terminal_ui.prw: greets the default name", "visitante!" in proc.stdout, proc.stdout)
    c.expect("terminal_ui.prw: says goodbye", "Até logo, visitante." in proc.stdout, proc.stdout)


def check_syntax(c, morlac, path, folder):
    proc = morlac_run(morlac, ["check", path], folder)
    c.equal(os.path.basename(path) + ": check", (proc.returncode, proc.stdout.strip(), proc.stderr),
            (0, "OK: syntax check passed", ""))


def curl(*args):
    """(status, parsed JSON body) of one request through curl."""
    run = subprocess.run(["curl", "-s", "-o", "-", "-w", "\n%{http_code}", "--max-time", "120", *args],
                         capture_output=True, text=True, timeout=RUN_LIMIT)
    body, _, status = run.stdout.rpartition("\n")
    try:
        return int(status), json.loads(body)
    except ValueError:
        return status, body


def check_rest(c, morlac, path, folder):
    port = free_port()
    env = dict(os.environ, PORT=str(port), ZELVO_DB=os.path.join(folder, "products.db"))
    server = subprocess.Popen([morlac, "run", path], cwd=folder, env=env, stdout=subprocess.PIPE,
                              stderr=subprocess.PIPE, text=True)
    base = "http://127.0.0.1:%d" % port
    try:
        end = time.time() + START_LIMIT
        ready = False
        while time.time() < end and server.poll() is None and not ready:
            try:
                urllib.request.urlopen(base + "/_routes", timeout=10).close()
                ready = True
            except OSError:
                time.sleep(0.05)
        if not c.expect("rest_service.prw: serves", ready, server.poll()):
            return
        products = base + "/api/v1/products"
        c.equal("rest: the routes", curl(base + "/_routes"),
                (200, [{"method": "GET", "path": "/api/v1/products"}, {"method": "POST", "path": "/api/v1/products"},
                       {"method": "GET", "path": "/api/v1/products/{code}"}]))
        c.equal("rest: the first page", curl(products + "?page=1&pageSize=2"),
                (200, {"items": [{"code": "000001", "description": "Screw", "price": 0.1},
                                 {"code": "000002", "description": "Bolt", "price": 0.3}], "page": 1}))
        c.equal("rest: one product", curl(products + "/000002"),
                (200, {"code": "000002", "description": "Bolt", "price": 0.3}))
        c.equal("rest: an unknown code", curl(products + "/999"), (500, {"error": "Product 999 not found"}))
        c.equal("rest: a new product", curl("-X", "POST", "-d", '{"code": "000004", "description": "Nut", '
                                            '"price": 0.05}', products), (200, {"created": "000004"}))
        c.equal("rest: the same code again", curl("-X", "POST", "-d", '{"code": "000004"}', products),
                (500, {"error": "Product 000004 already exists"}))
        c.equal("rest: no code", curl("-X", "POST", "-d", "{}", products),
                (500, {"error": "Invalid product: a code is required"}))
        c.equal("rest: the second page holds the new one", curl(products + "?page=2&pageSize=2"),
                (200, {"items": [{"code": "000003", "description": "Washer", "price": 0.02},
                                 {"code": "000004", "description": "Nut", "price": 0.05}], "page": 2}))
    finally:
        server.terminate()
        try:
            out, err = server.communicate(timeout=RUN_LIMIT)
        except subprocess.TimeoutExpired:
            server.kill()
            out, err = server.communicate()
    c.equal("rest: the program's own lines", (out.splitlines(), err),
            (["Products served on http://127.0.0.1:%d/api/v1/products" % port], ""))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--examples", required=True)
    args = parser.parse_args()
    morlac = os.path.abspath(args.morlac)
    c = Check()
    present = sorted(f for f in os.listdir(args.examples) if f.endswith((".prw", ".tlpp")))
    c.equal("every example has its way to be tried here", sorted(EXAMPLES), present)
    curl_missing = shutil.which("curl") is None
    for name in present:
        how, want = EXAMPLES.get(name, (None, None))
        path = os.path.abspath(os.path.join(args.examples, name))
        if how != "tests/ml":
            header_names_command(c, path, how)
        with tempfile.TemporaryDirectory(prefix="morlac-example-") as folder:
            if how == "run" and name == "terminal_ui.prw":
                check_terminal_ui(c, morlac, path, folder)
            elif how == "run":
                check_run(c, morlac, path, want, folder)
            elif how == "check":
                check_syntax(c, morlac, path, folder)
            elif how == "serve" and not curl_missing:
                check_rest(c, morlac, path, folder)
    status = c.report()
    if curl_missing and status == 0:
        print("skipped: curl is not installed, the REST example was not served")
        return 77
    return status


if __name__ == "__main__":
    sys.exit(main())
