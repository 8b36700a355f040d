#!/usr/bin/env python3
"""The REST server against curl on 127.0.0.1: routes from annotations and
ADDROUTE, path values ({name}, {name...}, {$}), the order body > path >
query, 404 and 405 with Allow, HEAD on GET routes, /_routes, requests with
no Host or two refused, clients that half-close after their request
answered, the body cap,
JSON answers that cannot be written, a WSRESTFUL service, a client that
sends its headers a byte a second, conflicting routes refused by SERVE,
SHUTDOWN from a job while a request is in flight, answers to work of every
length on one kept-alive connection, requests whose work never ends (their
clients give up, or SHUTDOWN comes), a route that runs out of memory under
an address-space limit; what requests start (jobs and grid workers their
answers do not wait for, which SHUTDOWN stops), the file STATICs of their
VMs, the bodies in flight and their members, bodies past the cap refused at
once, bodies that stop arriving, bodies that run out of memory as they are
read or parsed, bodies whose Transfer-Encoding cannot frame them refused
with the connection closed, the memory a large request freed given back, waits on a
silent peer, a long command or grid workers in FWGridProcess:Activate() that
end with their request, and a record-lock wait that ends with SHUTDOWN.
Skipped (exit status 77) when curl is not installed."""
import argparse
import http.client
import json
import os
import resource
import shutil
import socket
import sqlite3
import subprocess
import sys
import tempfile
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import (EAT_MEMORY, Check, check_framing, check_message_rules, free_port,  # noqa: E402
                       limited_address_space, sanitized)

HERE = os.path.dirname(os.path.abspath(__file__))

# The answer to a body past the cap.
CAP_REFUSED = b"413 Payload Too Large: a request body may have at most 8388608 bytes (8 MiB)\n"


def wait_port(port, process, seconds=120):
    end = time.time() + seconds
    while time.time() < end:
        if process.poll() is not None:
            return False
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return True
        except OSError:
            time.sleep(0.05)
    return False


class Server:
    """A morlac program serving on a fresh port."""

    def __init__(self, morlac, source, folder, extra_env=None):
        self.port = free_port()
        self.flag = os.path.join(folder, "stop-%d" % self.port)
        env = dict(os.environ, REST_PORT=str(self.port), STOP_FLAG=self.flag,
                   ZELVO_DB=os.path.join(folder, "db-%d.db" % self.port))
        env.update(extra_env or {})
        self.process = subprocess.Popen([morlac, "run", source], cwd=folder, env=env,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        self.ready = wait_port(self.port, self.process)

    def url(self, path):
        return "http://127.0.0.1:%d%s" % (self.port, path)

    def stop(self, timeout=30):
        open(self.flag, "w").close()
        try:
            out, err = self.process.communicate(timeout=timeout)
        except subprocess.TimeoutExpired:
            self.process.kill()
            out, err = self.process.communicate()
        return self.process.returncode, out, err


def curl(*args, data=None, max_time=20):
    """Runs curl; answers (status, headers, body) of the last answer."""
    run = subprocess.run(["curl", "-s", "-i", "--max-time", str(max_time), *args], input=data, capture_output=True)
    raw = run.stdout
    status, headers, body = 0, {}, b""
    while raw.startswith(b"HTTP/"):
        head, _, raw = raw.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        status = int(lines[0].split()[1])
        headers = {}
        for line in lines[1:]:
            name, _, value = line.partition(":")
            headers[name.strip().lower()] = value.strip()
        body = raw
        if status != 100:
            break
    return status, headers, body


def check_routes(c, s):
    status, headers, body = curl(s.url("/clientes"))
    c.equal("annotated GET", (status, body), (200, b'["ana",1,true,null]\n'))
    c.equal("content type", headers.get("content-type"), "application/json")

    status, _, body = curl(s.url("/_routes"))
    routes = json.loads(body)
    c.equal("routes listed sorted by path then method", [(r["method"], r["path"]) for r in routes], [
        ("GET", "/boom"), ("GET", "/clientes"), ("GET", "/day"), ("GET", "/dup"), ("POST", "/echo"), ("PUT", "/echo"),
        ("GET", "/end/{$}"), ("GET", "/files/{path...}"), ("GET", "/fresh"), ("GET", "/hello/{name}"),
        ("GET", "/missing"), ("GET", "/nan"), ("GET", "/noisy"), ("POST", "/pedidos/{id}"), ("GET", "/slow"), ("GET", "/work/{n}")])
    c.equal("route record members", sorted(routes[0].keys()), ["method", "path"])

    c.equal("path value decoded", curl(s.url("/hello/Z%C3%A9"))[2], '"oi Zé"\n'.encode())
    c.equal("rest wildcard keeps the slashes", curl(s.url("/files/a/b%20c/d.txt"))[2], b'"a/b c/d.txt"\n')
    c.equal("end marker", curl(s.url("/end/"))[:3:2], (200, b"null\n"))
    c.equal("end marker only at the end", curl(s.url("/end/x"))[0], 404)
    c.equal("first of two functions with one route", curl(s.url("/dup"))[2], b'"first"\n')

    # The body wins over the path, the path over the query; names upper case.
    c.equal("body over path", curl("-X", "POST", s.url("/pedidos/42?id=7"), "-d", '{"id": 9}')[2],
            b'{"ID":9,"TYPE":"N"}\n')
    c.equal("path over query", curl("-X", "POST", s.url("/pedidos/42?id=7"))[2], b'{"ID":"42","TYPE":"C"}\n')
    status, _, body = curl("-X", "PUT", s.url("/echo?Nome=a+b&x=1&x=2"), "-d", '{"Lista":[1,{"k":true}],"n":null}')
    c.equal("echo of every source", json.loads(body), {"LISTA": [1, {"K": True}], "N": None, "NOME": "a b", "X": "1"})
    chunked = curl("-X", "POST", s.url("/echo"), "-H", "Transfer-Encoding: chunked", "-d", '{"c":1}')
    c.equal("chunked body", chunked[2], b'{"C":1}\n')

    status, _, body = curl("-X", "POST", s.url("/echo"), "-d", "[1,2]")
    c.expect("list body refused", status == 400 and json.loads(body)["error"].startswith("corpo JSON inválido: "), body)
    c.equal("number body refused", curl("-X", "POST", s.url("/echo"), "-d", "5")[0], 400)
    c.equal("empty body accepted", curl("-X", "POST", s.url("/echo"), "-d", "")[:3:2], (200, b"{}\n"))
    c.equal("null body adds nothing", curl("-X", "POST", s.url("/echo"), "-d", "null")[:3:2], (200, b"{}\n"))

    big = json.dumps({"a": "x" * (9 << 20)}).encode()
    status, _, body = curl("-X", "POST", s.url("/echo"), "--data-binary", "@-", data=big)
    c.equal("9 MiB body refused, the cap named", (status, body), (413, CAP_REFUSED))


def check_answers(c, s):
    status, headers, body = curl(s.url("/nada"))
    c.equal("no route", (status, body), (404, b"404 page not found\n"))
    status, headers, body = curl("-X", "DELETE", s.url("/clientes"))
    c.equal("other method", (status, headers.get("allow")), (405, "GET, HEAD"))
    status, headers, body = curl("-X", "GET", s.url("/pedidos/1"))
    c.equal("other method, path wildcard", (status, headers.get("allow")), (405, "POST"))

    status, headers, body = curl("-I", s.url("/clientes"))
    c.equal("HEAD answers a GET route without a body", (status, headers.get("content-length"), body), (200, "20", b""))

    c.equal("date as year-month-day", curl(s.url("/day"))[2], b'"2024-03-05"\n')
    status, _, body = curl(s.url("/boom"))
    c.equal("uncaught error", (status, json.loads(body)), (500, {"error": "falhou de propósito"}))
    status, _, body = curl(s.url("/missing"))
    c.equal("missing function", (status, json.loads(body)), (500, {"error": "function U_NoSuchFunction not found"}))
    status, _, body = curl(s.url("/nan"))
    c.equal("NaN answers 500, never a broken 200", (status, json.loads(body)),
            (500, {"error": "JSON cannot hold the number NaN"}))

    # A header field longer than 64 KiB, though the whole header is within
    # its cap, is refused and the server goes on.
    for what, header in (("value", "X-Big: " + "a" * 70000), ("name", "X" * 70000 + ": 1")):
        c.equal("header field %s over 64 KiB refused" % what, curl("-H", header, s.url("/clientes"))[0], 431)
    c.equal("served after a refused header field", curl(s.url("/clientes"))[0], 200)

    # Keep-alive: several requests over one connection.
    run = subprocess.run(["curl", "-s", "-v", s.url("/clientes"), s.url("/day"), s.url("/clientes")],
                         capture_output=True, text=True)
    c.expect("keep-alive reuses the connection", "Re-using existing connection" in run.stderr or
             "Reusing existing connection" in run.stderr, run.stderr[-400:])


def check_http_rules(c, s):
    """No Host or two refused; clients that half-close after their request,
    also one whose answer takes a while, answered."""
    check_message_rules(c, s.port, b"Host: x\r\n", b"/hello/x", b"/slow")
    # The slow route's mark is check_shutdown's sign that its request runs.
    if os.path.exists(s.flag + ".slow"):
        os.remove(s.flag + ".slow")


def check_fresh_state(c, s):
    """Each request starts from a new VM's state, also after requests that
    left PRIVATE and PUBLIC variables, global values, a Var* session, an open
    work area, an open file, a temporary table and a setting of the database
    connection behind, one of them failing midway. The second and later
    requests run on a VM and a database connection an earlier one used."""
    answers = [curl(s.url(path)) for path in ("/fresh", "/fresh?fail=1", "/fresh", "/fresh?fail=1", "/fresh")]
    c.equal("the failing requests failed", [a[0] for a in answers], [200, 500, 200, 500, 200])
    seen = [json.loads(a[2]) for a in answers if a[0] == 200]
    c.equal("nothing carried over between requests", seen, [seen[0]] * 3)
    # The count of calls, PRIVATE, PUBLIC, the global value, the session,
    # the current alias, the work area; then the new file's handle, the
    # temporary table, the connection's foreign-key setting.
    c.equal("what a new VM sees", seen[0][:7], [1, "U", "U", "", False, "", 0])
    c.expect("the file was made", seen[0][7] >= 0, seen[0])
    c.equal("what a new connection sees", seen[0][8:], [0, "1"])


def check_kept_connection(c, s):
    """Between requests the server keeps its database connection open (the
    log beside the file stays), holding no snapshot: another program's
    checkpoint empties the log."""
    db = os.path.join(os.path.dirname(s.flag), "db-%d.db" % s.port)
    for _ in range(3):
        curl(s.url("/fresh"))
    time.sleep(0.3)
    c.expect("the database stays open between requests", os.path.exists(db + "-wal"), os.listdir(os.path.dirname(db)))
    con = sqlite3.connect(db, timeout=5)
    try:
        busy, frames, copied = con.execute("PRAGMA wal_checkpoint(TRUNCATE)").fetchone()
    finally:
        con.close()
    size = os.path.getsize(db + "-wal") if os.path.exists(db + "-wal") else None
    c.equal("an idle server holds no snapshot", (busy, size), (0, 0))


def check_concurrent(c, s):
    """Many requests on one route at once: each on its own worker."""
    results = [None] * 8

    def get(i):
        results[i] = curl(s.url("/hello/p%d" % i))[:3:2]

    threads = [threading.Thread(target=get, args=(i,)) for i in range(len(results))]
    for thread in threads:
        thread.start()
    for thread in threads:
        thread.join()
    c.equal("requests at once on one route", results,
            [(200, b'"oi p%d"\n' % i) for i in range(len(results))])


def read_answer(conn, pending):
    """One answer with a Content-Length from a socket: (status, body, what
    followed it)."""
    while b"\r\n\r\n" not in pending:
        more = conn.recv(65536)
        if not more:
            return 0, b"", b""
        pending += more
    head, _, rest = pending.partition(b"\r\n\r\n")
    lines = head.decode("latin-1").split("\r\n")
    length = 0
    for line in lines[1:]:
        name, _, value = line.partition(":")
        if name.strip().lower() == "content-length":
            length = int(value)
    while len(rest) < length:
        more = conn.recv(65536)
        if not more:
            break
        rest += more
    return int(lines[0].split()[1]), rest[:length], rest[length:]


def check_keep_alive_answers(c, s):
    """One kept-alive connection, requests one after another whose work takes
    from nothing to milliseconds (a quick answer is taken straight from the
    worker by the connection's thread, a slow one comes through its loop,
    and some finish just as the thread stops watching), then pairs sent at
    once: every answer is its own request's, in order."""
    turns = [0, 1, 10, 100, 1000, 3000, 10000, 30000, 100000] * 6
    expected, seen = [], []
    with socket.create_connection(("127.0.0.1", s.port), timeout=30) as conn:
        pending = b""
        for n in turns:
            conn.sendall(b"GET /work/%d HTTP/1.1\r\nHost: x\r\n\r\n" % n)
            status, body, pending = read_answer(conn, pending)
            seen.append((status, body))
            expected.append((200, b"[%d,%d]\n" % (n, n * (n + 1) // 2)))
        for a, b in zip(turns[::2], turns[1::2]):
            conn.sendall(b"GET /work/%d HTTP/1.1\r\nHost: x\r\n\r\nGET /work/%d HTTP/1.1\r\nHost: x\r\n\r\n" % (a, b))
            for n in (a, b):
                status, body, pending = read_answer(conn, pending)
                seen.append((status, body))
                expected.append((200, b"[%d,%d]\n" % (n, n * (n + 1) // 2)))
    c.equal("answers on one connection, in order", seen, expected)


def check_slow_client(c, s, header_timeout):
    """A client that sends its headers one byte a second is dropped."""
    sock = socket.create_connection(("127.0.0.1", s.port))
    sock.settimeout(0.5)
    start = time.time()
    dropped = None
    for byte in b"GET /clientes HTTP/1.1\r\nHost: x\r\n\r\n":
        try:
            sock.send(bytes([byte]))
            if sock.recv(1) == b"":
                dropped = time.time() - start
                break
        except socket.timeout:
            pass
        except OSError:
            dropped = time.time() - start
            break
        if time.time() - start > header_timeout + 60:
            break
        time.sleep(0.5)
    sock.close()
    c.expect("slow client dropped after the header time-out",
             dropped is not None and header_timeout - 0.5 <= dropped, dropped)
    # The server still answers others meanwhile.
    c.equal("others still served", curl(s.url("/clientes"))[0], 200)


def check_shutdown(c, s):
    result = {}

    def slow():
        result["slow"] = curl(s.url("/slow"))

    thread = threading.Thread(target=slow)
    thread.start()
    # The stop comes once the slow request is running.
    started = s.flag + ".slow"
    end = time.time() + 120
    while not os.path.exists(started) and time.time() < end:
        time.sleep(0.05)
    code, out, err = s.stop()
    thread.join()
    c.equal("request in flight finishes", result["slow"][:3:2], (200, b'"slow done"\n'))
    c.equal("program ends", code, 0)
    lines = out.splitlines()
    c.expect("SERVE returned and SHUTDOWN returned", "serve returned" in lines and "shutdown returned" in lines, out)
    c.expect("noisy route printed", "noisy route ran" in lines, out)
    c.expect("duplicate route named on stderr",
             "WSRestServer: rota GET /dup de U_Second ignorada; já servida por U_First" in err, err)
    c.equal("port closed after shutdown", wait_port(s.port, s.process, 0.3), False)


def check_refusals(c, morlac, folder):
    source = os.path.join(folder, "conflict.prw")
    with open(source, "w") as f:
        f.write('oSrv := WSRestServer():New("x")\n'
                'oSrv:AddRoute("GET", "/a/{x}", "F")\n'
                'oSrv:AddRoute("GET", "/{y}/b", "F")\n'
                'oSrv:Serve("127.0.0.1:0")\n')
    run = subprocess.run([morlac, "run", source], capture_output=True, text=True, timeout=30)
    c.expect("overlapping routes refused by SERVE", run.returncode == 1 and
             "WSRestServer:Serve: as rotas" in run.stderr and "se sobrepõem" in run.stderr, run.stderr)

    with socket.socket() as busy:
        busy.bind(("127.0.0.1", 0))
        busy.listen()
        with open(source, "w") as f:
            f.write('oSrv := WSRestServer():New("x")\n'
                    'oSrv:Serve("127.0.0.1:%d")\n' % busy.getsockname()[1])
        run = subprocess.run([morlac, "run", source], capture_output=True, text=True, timeout=30)
    c.expect("address in use", run.returncode == 1 and "WSRestServer:Serve: listen tcp 127.0.0.1:" in run.stderr,
             run.stderr)

    with open(source, "w") as f:
        f.write('oSrv := WSRestServer():New("x")\n'
                'oSrv:Shutdown()\n'
                'o2 := WSRestServer()\n'
                'o2:Shutdown()\n'
                'ConOut("ok")\n'
                'oSrv:Frobnicate()\n')
    run = subprocess.run([morlac, "run", source], capture_output=True, text=True, timeout=30)
    c.expect("SHUTDOWN before SERVE", "WSRestServer:Shutdown: rest: servidor não iniciado" in run.stderr, run.stderr)


def check_address_forms(c, morlac, folder):
    """A number and a text of digits both listen on every interface."""
    for form in ('Val(GetEnv("REST_PORT"))', 'GetEnv("REST_PORT")'):
        source = os.path.join(folder, "address.prw")
        with open(source, "w") as f:
            f.write('Function U_Hi(oReq)\nReturn "hi"\n'
                    'Function U_Killer(oSrv, cFlag)\n'
                    'While !File(cFlag)\n  Sleep(50)\nEndDo\n'
                    'oSrv:Shutdown()\n'
                    'Return\n'
                    'oSrv := WSRestServer():New("x")\n'
                    'oSrv:AddRoute("GET", "/hi", "U_Hi")\n'
                    'StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))\n'
                    'oSrv:Serve(%s)\n' % form)
        s = Server(morlac, source, folder)
        c.expect("SERVE with %s listens" % form, s.ready and curl(s.url("/hi"))[2] == b'"hi"\n')
        c.equal("SERVE with %s ends" % form, s.stop()[0], 0)


def check_value_holding_itself(c, morlac, folder):
    source = os.path.join(folder, "itself.prw")
    with open(source, "w") as f:
        f.write('Function U_Itself(oReq)\n'
                'Local aSelf := {}\n'
                'AAdd(aSelf, aSelf)\n'
                'Return aSelf\n'
                'Function U_Killer(oSrv, cFlag)\n'
                'While !File(cFlag)\n  Sleep(50)\nEndDo\n'
                'oSrv:Shutdown()\n'
                'Return\n'
                'oSrv := WSRestServer():New("x")\n'
                'oSrv:AddRoute("GET", "/itself", "U_Itself")\n'
                'StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))\n'
                'oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))\n')
    # The program's own cycle outlives it: reference counts cannot free it,
    # which a leak checker would report at exit.
    s = Server(morlac, source, folder, {"ASAN_OPTIONS": "detect_leaks=0"})
    if s.ready:
        status, _, body = curl(s.url("/itself"))
        c.equal("a value that holds itself", (status, json.loads(body)), (500, {"error": "value contains itself"}))
    code, _, err = s.stop()
    c.equal("cycle program ends", code, 0)


def check_restful_service(c, morlac, folder):
    source = os.path.join(folder, "service.prw")
    with open(source, "w") as f:
        f.write('WSRESTFUL Clientes DESCRIPTION "Clientes"\n'
                '  WSMETHOD GET DESCRIPTION "lista" PATH "/clientes"\n'
                '  WSMETHOD POST ByCode DESCRIPTION "cria" PATH "/clientes/{code}"\n'
                'END WSRESTFUL\n'
                'WSMETHOD GET WSSERVICE Clientes\n'
                'Return {"ana"}\n'
                'WSMETHOD POST ByCode WSSERVICE Clientes\n'
                'Return "criado"\n'
                'Function U_Killer(oSrv, cFlag)\n'
                'While !File(cFlag)\n  Sleep(50)\nEndDo\n'
                'oSrv:Shutdown()\n'
                'Return\n'
                'oSrv := WSRestServer():New("svc")\n'
                'StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))\n'
                'oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))\n')
    s = Server(morlac, source, folder)
    c.expect("service serving", s.ready)
    if s.ready:
        routes = json.loads(curl(s.url("/_routes"))[2])
        c.equal("service routes", routes, [{"method": "GET", "path": "/clientes"},
                                           {"method": "POST", "path": "/clientes/{code}"}])
        c.equal("service GET", curl(s.url("/clientes"))[2], b'["ana"]\n')
        c.equal("service POST", curl("-X", "POST", s.url("/clientes/7"))[2], b'"criado"\n')
    code, _, err = s.stop()
    c.equal("service ends", code, 0)

ENDLESS = """
Function U_Endless(oReq)
Local n := 0
MemoWrite(GetEnv("ENDLESS_MARK"), "running")
While .T.
    n++
EndDo
Return n

Function U_Recurse(oReq)
Return U_Recurse(oReq) + 1

Function U_Plain(oReq)
Return "plain"

Function U_Hog(oReq)
""" + EAT_MEMORY + """
Function U_Killer(oSrv, cFlag)
While !File(cFlag)
    Sleep(50)
EndDo
ConOut("shutting down")
oSrv:Shutdown()
Return

oSrv := WSRestServer():New("x")
oSrv:AddRoute("GET", "/endless", "U_Endless")
oSrv:AddRoute("GET", "/recurse", "U_Recurse")
oSrv:AddRoute("GET", "/plain", "U_Plain")
oSrv:AddRoute("GET", "/hog", "U_Hog")
StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
ConOut("serve returned")
"""


def check_abandoned_work(c, morlac, folder):
    """Two request slots: requests whose work never ends are stopped when
    their clients give up, the server's own answers never wait for a slot,
    and SHUTDOWN stops what still runs at its deadline."""
    source = os.path.join(folder, "endless.prw")
    with open(source, "w") as f:
        f.write(ENDLESS)
    mark = os.path.join(folder, "endless-running")
    s = Server(morlac, source, folder, {"ZELVO_REST_MAX_REQUESTS": "2", "ENDLESS_MARK": mark})
    c.expect("endless server serving", s.ready)
    if not s.ready:
        return
    try:
        # Both slots busy with work that never ends: 404 and the route list
        # are still answered.
        quiet = {"stdout": subprocess.DEVNULL}
        busy = [subprocess.Popen(["curl", "-s", "--max-time", "30", s.url("/endless")], **quiet) for _ in range(2)]
        time.sleep(0.5)
        c.equal("404 with every slot busy", curl(s.url("/nope"))[0], 404)
        c.equal("route list with every slot busy", curl(s.url("/_routes"))[0], 200)
        for proc in busy:
            proc.kill()
            proc.wait()
        # Work that never ends, run by the server thread that read it, holds
        # up no other connection: new connections, which the server hands
        # to its threads in turn, are answered, also those given to that
        # thread.
        one = subprocess.Popen(["curl", "-s", "--max-time", "30", s.url("/endless")], **quiet)
        time.sleep(0.5)
        answers = [curl(s.url("/plain"), max_time=10)[:3:2] for _ in range(2 * len(os.sched_getaffinity(0)) + 2)]
        c.equal("every connection answered beside endless work", set(answers), {(200, b'"plain"\n')})
        one.kill()
        one.wait()
        # Three clients give up on endless work (the third waited for a
        # slot); a plain route is answered next.
        gave_up = [subprocess.Popen(["curl", "-s", "--max-time", "1", s.url(path)], **quiet)
                   for path in ("/endless", "/recurse", "/endless")]
        for proc in gave_up:
            proc.wait()
        c.equal("plain route after abandoned ones", curl(s.url("/plain"))[:3:2], (200, b'"plain"\n'))
        # Work still running when SHUTDOWN's deadline passes is stopped:
        # the process ends.
        if os.path.exists(mark):
            os.remove(mark)
        running = subprocess.Popen(["curl", "-s", "--max-time", "120", s.url("/endless")], **quiet)
        # SHUTDOWN once the work runs (on a loaded machine the request may
        # take a while to reach its worker).
        deadline = time.time() + 60
        while not os.path.exists(mark) and time.time() < deadline:
            time.sleep(0.05)
        c.expect("endless work running before SHUTDOWN", os.path.exists(mark))
        code, out, err = s.stop(timeout=60)
        running.kill()
        running.wait()
        c.equal("program ends after SHUTDOWN's deadline", code, 0)
        c.expect("SHUTDOWN reports its deadline", "context deadline exceeded" in out + err, out + err)
        c.expect("SERVE returned", "serve returned" in out.splitlines(), out)
    finally:
        if s.process.poll() is None:
            s.process.kill()
            s.process.communicate()


def check_out_of_memory(c, morlac, folder):
    """A route that exhausts memory fails alone (500); the next is served."""
    if sanitized():
        print("out of memory: skipped (a sanitizer's shadow memory takes no address-space limit)")
        return
    source = os.path.join(folder, "hog.prw")
    with open(source, "w") as f:
        f.write(ENDLESS)
    env = dict(os.environ, ZELVO_REST_MAX_REQUESTS="2")
    port = free_port()
    flag = os.path.join(folder, "stop-hog")
    env.update(REST_PORT=str(port), STOP_FLAG=flag, ZELVO_DB=os.path.join(folder, "hog.db"))
    process = subprocess.Popen([morlac, "run", source], cwd=folder, env=env, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE, text=True, preexec_fn=limited_address_space)
    if not wait_port(port, process):
        process.kill()
        out, err = process.communicate()
        print("out of memory: skipped (the server does not start under an address-space limit)", err[-200:])
        return
    url = "http://127.0.0.1:%d" % port
    try:
        for attempt in range(2):
            # A guard against a hang only: filling the memory takes a while
            # on a loaded machine.
            status, _, body = curl(url + "/hog", max_time=300)
            c.equal("route out of memory answers 500 (%d)" % attempt,
                    (status, body), (500, b'{"error":"out of memory"}\n'))
            c.equal("next request served (%d)" % attempt, curl(url + "/plain")[:3:2], (200, b'"plain"\n'))
    finally:
        open(flag, "w").close()
        try:
            out, err = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
    c.equal("server out of memory ends normally", process.returncode, 0)


def serving(routes):
    """The end of a program the test serves: its routes, a job that shuts
    the server down once the test drops its flag file, and SERVE."""
    return ('Function U_Killer(oSrv, cFlag)\nWhile !File(cFlag)\n    Sleep(50)\nEndDo\noSrv:Shutdown()\n'
            'ConOut("shutdown returned")\nReturn\n\noSrv := WSRestServer():New("x")\n' +
            "".join('oSrv:AddRoute("%s", "%s", "%s")\n' % route for route in routes) +
            'StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))\n'
            'oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))\nConOut("serve returned")\n')


# What requests start and read: a job their answer must not wait for (it
# waits for a gate the test opens once the answer came), jobs and grid
# workers that never end, a file STATIC, bodies held until a flag appears
# and the count of a body's members.
REQUEST_WORK = """
Static nHits := 5

Function U_Start(oReq)
StartJob("U_Gate", GetEnvServer(), .F., oReq:GATE)
Return "started"

Function U_Gate(cGate)
While !File(cGate)
    Sleep(20)
EndDo
ConOut("gate passed")
Return

Function U_Forever(oReq)
StartJob("U_Endless", GetEnvServer(), .F.)
Return "forever"

Function U_Endless()
While .T.
    Sleep(100)
EndDo
Return

Function U_Grid(oReq)
Local oGrid := FWGridProcess():New("GRADE", "Grade", "Sem fim", {|| .T.}, "", "U_GridUnit")
oGrid:SetThreadGrid(2)
oGrid:CallExecute(1)
oGrid:CallExecute(2)
Return "grid"

Function U_GridUnit(nUnit)
While .T.
    Sleep(100)
EndDo
Return

Function U_Hits(oReq)
nHits++
Return nHits

Function U_Hold(oReq)
While !File(oReq:FLAG)
    Sleep(20)
EndDo
Return Len(oReq:PAD)

Function U_Count(oReq)
Return Len(oReq:GetNames())

Function U_Size(oReq)
Return Len(oReq:A)

Function U_Ok(oReq)
Return "ok"
""" + serving([("GET", "/start", "U_Start"), ("GET", "/forever", "U_Forever"), ("GET", "/grid", "U_Grid"),
               ("GET", "/hits", "U_Hits"), ("POST", "/hold", "U_Hold"), ("POST", "/count", "U_Count"),
               ("POST", "/size", "U_Size"), ("GET", "/ok", "U_Ok")])


def program_server(morlac, folder, name, program, env):
    """The program, written to name.prw, serving."""
    source = os.path.join(folder, name + ".prw")
    with open(source, "w") as f:
        f.write(program)
    return Server(morlac, source, folder, env)


def request_work_server(morlac, folder, name):
    return program_server(morlac, folder, name, REQUEST_WORK, {"ZELVO_REST_MAX_REQUESTS": "2"})


def check_request_work(c, morlac, folder):
    """Two request slots. A request's answer goes out when its function
    returns, not when the job it started ends; eight requests that each
    leave a job that never ends, and one that leaves two grid workers that
    never end, keep no slot; SHUTDOWN stops all of that work and the program
    ends. A request's VM has the file STATICs initialised."""
    s = request_work_server(morlac, folder, "work")
    c.expect("work server serving", s.ready)
    if not s.ready:
        return
    gate = os.path.join(folder, "gate")
    try:
        c.equal("answer without waiting for the job", curl(s.url("/start?gate=" + gate), max_time=60)[:3:2],
                (200, b'"started"\n'))
        open(gate, "w").close()
        c.equal("requests leaving endless jobs answered", [curl(s.url("/forever"), max_time=60)[0] for _ in range(8)],
                [200] * 8)
        c.equal("request leaving endless grid workers answered", curl(s.url("/grid"), max_time=60)[:3:2],
                (200, b'"grid"\n'))
        c.equal("a request after them", curl(s.url("/ok"), max_time=60)[:3:2], (200, b'"ok"\n'))
        c.equal("file STATIC initialised in each request's VM", [curl(s.url("/hits"))[2] for _ in range(2)],
                [b"6\n", b"6\n"])
        # A guard against a hang only: the requests' work stops at once.
        code, out, err = s.stop(timeout=120)
        lines = out.splitlines()
        c.equal("program ends after SHUTDOWN stopped the requests' work", code, 0)
        c.expect("the gated job ran on", "gate passed" in lines, out)
        stopped = "StartJob(U_Endless) error: trabalho interrompido: o servidor parou"
        c.equal("every endless job stopped", lines.count(stopped), 8)
        c.equal("every grid worker stopped",
                lines.count("FWGridProcess(U_GridUnit) thread error: trabalho interrompido: o servidor parou"), 2)
    finally:
        if s.process.poll() is None:
            s.process.kill()
            s.process.communicate()


def post_body(port, path, body):
    """POSTs the body over a connection of its own: (status, answer)."""
    conn = http.client.HTTPConnection("127.0.0.1", port, timeout=300)
    try:
        conn.request("POST", path, body=body, headers={"Content-Type": "application/json"})
        answer = conn.getresponse()
        return answer.status, answer.read()
    except OSError as e:
        return 0, str(e).encode()
    finally:
        conn.close()


def check_request_bodies(c, morlac, folder):
    """Twelve 6 MiB bodies at once to a route that holds them: the bodies in
    flight are bounded, so ten are taken and two answered 503. A body with
    more members than an object holds is refused with 400, one at the limit
    is read whole."""
    s = request_work_server(morlac, folder, "bodies")
    c.expect("bodies server serving", s.ready)
    if not s.ready:
        return
    flag = os.path.join(folder, "release")
    try:
        body = json.dumps({"pad": "x" * ((6 << 20) - 11)}).encode()
        results = []
        lock = threading.Lock()

        def send():
            answer = post_body(s.port, "/hold?flag=" + flag, body)
            with lock:
                results.append(answer)

        threads = [threading.Thread(target=send) for _ in range(12)]
        for thread in threads:
            thread.start()
        # The refusals come at once; the others wait for the flag.
        end = time.time() + 120
        while time.time() < end:
            with lock:
                if len(results) >= 2:
                    break
            time.sleep(0.05)
        open(flag, "w").close()
        for thread in threads:
            thread.join()
        # The room of a body is taken as its bytes come, so which bodies find
        # the budget full depends on how their reads interleave: never more
        # than ten fit (eleven would hold 66 MiB), and a body is refused only
        # while the others hold nearly all of it.
        statuses = [status for status, _ in results]
        c.expect("bodies in flight bounded", statuses.count(503) >= 2 and statuses.count(200) >= 8 and
                 statuses.count(200) + statuses.count(503) == 12, statuses)
        c.equal("held bodies read whole", {answer for status, answer in results if status == 200},
                {b"%d\n" % ((6 << 20) - 11)})

        limit = 10000
        at_limit = json.dumps({"m%d" % i: i for i in range(limit)}).encode()
        c.equal("body at the member limit", post_body(s.port, "/count", at_limit), (200, b"%d\n" % limit))
        over = json.dumps({"m%d" % i: i for i in range(240000)}).encode()
        status, answer = post_body(s.port, "/count", over)
        c.expect("body over the member limit refused", status == 400 and json.loads(answer)["error"].startswith(
            "corpo JSON inválido: invalid JSON: too many members"), (status, answer[:200]))
        query = "&".join("q%d=1" % i for i in range(limit + 1))
        status, answer = post_body(s.port, "/count?" + query, b"")
        c.expect("parameters over the limit refused", status == 400 and "parâmetros demais" in json.loads(answer)["error"],
                 (status, answer[:200]))
    finally:
        open(flag, "w").close()
        code, _, _ = s.stop()
        c.equal("bodies server ends", code, 0)


def raw_answer(port, request, wait):
    """Sends the bytes and reads until the server answers or closes, at
    most `wait` seconds: (status, body), status 0 when it stayed silent and
    -1 when it closed without a word."""
    with socket.create_connection(("127.0.0.1", port), timeout=wait) as conn:
        try:
            conn.sendall(request)
            status, body, _ = read_answer(conn, b"")
        except socket.timeout:
            return 0, b""
        except OSError:
            return -1, b""
    return (status, body) if status else (-1, b"")


def check_body_limits(c, morlac, folder):
    """A body past the cap is refused at once, naming the cap, however its
    length is given (the server is never made to wait for a length it will
    not take). Eight clients that state an 8 MiB body and send a byte now and
    then hold next to nothing: bodies of honest clients are read meanwhile;
    once the slow bodies stop arriving they are dropped (after one second
    here)."""
    s = program_server(morlac, folder, "limits", REQUEST_WORK, {"ZELVO_REST_BODY_PAUSE_TIMEOUT": "1"})
    c.expect("limits server serving", s.ready)
    if not s.ready:
        return
    head = b"POST /count HTTP/1.1\r\nHost: x\r\n"
    chunked = head + b"Transfer-Encoding: chunked\r\n\r\n"
    try:
        for what, request in (
                ("stated length past the cap", head + b"Content-Length: 1073741824\r\n\r\n{"),
                ("chunk size past the cap", chunked + b"ffffffffffffffff\r\n{"),
                ("chunks adding up past the cap", chunked + b"800000\r\n" + b" " * (8 << 20) + b"\r\n1\r\n ")):
            c.equal("%s refused at once" % what, raw_answer(s.port, request, 10), (413, CAP_REFUSED))
        # A body its Transfer-Encoding cannot frame is refused, and the
        # request behind it never runs.
        check_framing(c, s.port, b"POST /count HTTP/1.1\r\nHost: x\r\n",
                      b"GET /ok HTTP/1.1\r\nHost: x\r\nConnection: close\r\n\r\n")

        # Slow rather than stalled while the honest bodies come: a byte each
        # now and then.
        stalled = []
        for _ in range(8):
            conn = socket.create_connection(("127.0.0.1", s.port))
            conn.sendall(head + b"Content-Length: %d\r\n\r\n{" % (8 << 20))
            stalled.append(conn)
        honest_done = threading.Event()

        def trickle():
            while not honest_done.wait(0.2):
                for conn in stalled:
                    try:
                        conn.sendall(b" ")
                    except OSError:
                        pass  # dropped already: seen below

        trickling = threading.Thread(target=trickle)
        trickling.start()
        try:
            honest = json.dumps({"pad": "x" * (6 << 20)}).encode()
            c.equal("honest bodies read beside slow ones",
                    [post_body(s.port, "/count", honest) for _ in range(3)], [(200, b"1\n")] * 3)
        finally:
            honest_done.set()
            trickling.join()
        dropped = []
        end = time.time() + 10
        for conn in stalled:
            conn.settimeout(max(0.1, end - time.time()))
            try:
                conn.recv(1 << 16)  # the connection's end, or an answer before it
                dropped.append(True)
            except socket.timeout:
                dropped.append(False)
            except OSError:
                dropped.append(True)
            conn.close()
        c.equal("stalled bodies dropped", dropped, [True] * 8)
    finally:
        code, _, _ = s.stop()
        c.equal("limits server ends", code, 0)


def check_body_read_out_of_memory(c, morlac, folder):
    """A body that runs out of memory while it is read is answered 503, and
    the server goes on: one allocator arena (MALLOC_ARENA_MAX), and an
    address-space limit 4 MiB above what the server holds, which an 8 MiB
    body cannot fit in."""
    if sanitized():
        print("body read out of memory: skipped (a sanitizer's shadow memory takes no address-space limit)")
        return
    s = program_server(morlac, folder, "tight", REQUEST_WORK, {"MALLOC_ARENA_MAX": "1"})
    c.expect("tight server serving", s.ready)
    if not s.ready:
        return
    try:
        # The port opens before the server's threads start: they all run once
        # it has answered, and their stacks are in the size read after that.
        c.equal("tight server answers", curl(s.url("/ok"))[:3:2], (200, b'"ok"\n'))
        time.sleep(0.2)
        with open("/proc/%d/status" % s.process.pid) as f:
            size = next(int(line.split()[1]) << 10 for line in f if line.startswith("VmSize:"))
        limit = size + (4 << 20)
        resource.prlimit(s.process.pid, resource.RLIMIT_AS, (limit, limit))
        body = b'{"a":"' + b"x" * ((8 << 20) - 8) + b'"}'
        for attempt in range(2):
            c.equal("body read out of memory answers 503 (%d)" % attempt, post_body(s.port, "/size", body),
                    (503, b"503 Service Unavailable\n"))
            c.equal("served after it (%d)" % attempt, curl(s.url("/ok"))[:3:2], (200, b'"ok"\n'))
    finally:
        code, _, _ = s.stop()
        c.equal("tight server ends normally", code, 0)


def check_body_out_of_memory(c, morlac, folder):
    """A body whose parsing runs out of memory fails its own request (500)
    and the server goes on: the limit is set once the server runs, a little
    above what it holds then."""
    if sanitized():
        print("body out of memory: skipped (a sanitizer's shadow memory takes no address-space limit)")
        return
    s = request_work_server(morlac, folder, "hungry")
    c.expect("hungry server serving", s.ready)
    if not s.ready:
        return
    try:
        with open("/proc/%d/status" % s.process.pid) as f:
            size = next(int(line.split()[1]) << 10 for line in f if line.startswith("VmSize:"))
        limit = size + (160 << 20)
        resource.prlimit(s.process.pid, resource.RLIMIT_AS, (limit, limit))
        # Some 3.5 million elements: their tree needs more than the limit
        # leaves.
        body = b'{"a":[' + b",".join([b"0"] * ((7 << 20) // 2 - 8)) + b"]}"
        for attempt in range(2):
            c.equal("body out of memory answers 500 (%d)" % attempt, post_body(s.port, "/size", body),
                    (500, b'{"error":"out of memory"}\n'))
            c.equal("served after it (%d)" % attempt, curl(s.url("/ok"))[:3:2], (200, b'"ok"\n'))
    finally:
        code, _, err = s.stop()
        c.equal("hungry server ends normally", code, 0)


# A request that builds a chain of a million one-element arrays, all of it
# garbage once it returns.
DEEP = """
Function U_Deep(oReq)
Local aChain := {}, i
For i := 1 To 1000000
    aChain := {aChain}
Next
Return "built"

Function U_Ok(oReq)
Return "ok"
""" + serving([("GET", "/deep", "U_Deep"), ("GET", "/ok", "U_Ok")])


def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return next(int(line.split()[1]) for line in f if line.startswith("VmRSS:"))


def check_memory_returned(c, morlac, folder):
    """Requests that each take some 90 MB and free it, four at a time, twice:
    a few seconds after they have answered, the server falls back near its
    size before them (what a thread may keep before it gives its freed memory
    back, 64 MiB, is the margin)."""
    if sanitized():
        print("memory returned: skipped (a sanitizer's allocator keeps memory its own way)")
        return
    s = program_server(morlac, folder, "deep", DEEP, {})
    c.expect("deep server serving", s.ready)
    if not s.ready:
        return
    try:
        curl(s.url("/ok"))
        idle = resident_kib(s.process.pid)
        for _ in range(2):
            clients = [subprocess.Popen(["curl", "-s", "--max-time", "300", s.url("/deep")], stdout=subprocess.PIPE)
                       for _ in range(4)]
            c.equal("large requests answered", [client.communicate()[0] for client in clients], [b'"built"\n'] * 4)
        # Given back once large requests have stopped for two seconds.
        end = time.time() + 30
        while resident_kib(s.process.pid) > idle + (64 << 10) and time.time() < end:
            time.sleep(0.1)
        after = resident_kib(s.process.pid)
        c.expect("memory given back after large requests", after <= idle + (64 << 10), (idle, after))
    finally:
        code, _, _ = s.stop()
        c.equal("deep server ends", code, 0)


# Waits on things outside the program: a peer that never answers and a
# command that takes ten minutes.
WAITS = """
Function U_Fetch(oReq)
MemoWrite(oReq:MARK, "fetching")
Return HttpGet(oReq:URL)

Function U_Wait(oReq)
MemoWrite(oReq:MARK, "waiting")
Return WaitRun("sleep 641")

Function U_Activate(oReq)
Local oGrid
oGrid := FWGridProcess():New("LOTE", "Lote", "Sem fim", {|| oGrid:CallExecute(oReq:MARK), oGrid:CallExecute(oReq:MARK)}, ;
                             "", "U_Unit")
oGrid:SetThreadGrid(2)
oGrid:Activate()
Return "never"

Function U_Unit(cMark)
MemoWrite(cMark, "running")
While .T.
    Sleep(100)
EndDo
Return

Function U_Lock(oReq)
DbUseArea(.T., "TOPCONN", "LCK", "LCK")
MemoWrite(oReq:MARK, "waiting")
Return If(RecLock("LCK", .F.), "locked", "refused")

Function U_Ok(oReq)
Return "ok"
""" + serving([("GET", "/fetch", "U_Fetch"), ("GET", "/wait", "U_Wait"), ("GET", "/activate", "U_Activate"),
               ("GET", "/lock", "U_Lock"), ("GET", "/ok", "U_Ok")])

# Another process that holds the lock of the only record of LCK.
LOCK_HOLDER = """
User Function Main()
    DbCreate("LCK", {{"L_N", "N", 5, 0}})
    DbAppend()
    DbCommit()
    ConOut(RecLock("LCK", .F.))
    MemoWrite(GetEnv("HELD_MARK"), "held")
    Sleep(120000)
Return
"""

# What a grid worker of a stopped request fails with.
GRID_UNIT_STOPPED = "FWGridProcess(U_Unit) thread error: requisição abandonada: o cliente desconectou ou o servidor parou"


def children_running(argument):
    """Processes of this machine whose command line holds the argument."""
    found = 0
    for pid in os.listdir("/proc"):
        try:
            with open("/proc/%s/cmdline" % pid, "rb") as f:
                found += argument.encode() in f.read().split(b"\0")
        except OSError:
            pass
    return found


def check_blocking_waits(c, morlac, folder):
    """One request slot. A request waiting on a peer that never answers, on
    a command that runs for ten minutes, or in FWGridProcess:Activate() for
    grid workers that never end, frees its slot once its client has gone
    (the command and the workers end with it), and SHUTDOWN ends such a wait
    at its deadline. The bounds only guard against a hang: the waits take
    120 s and 600 s when nothing ends them, the last one forever."""
    silent = socket.socket()
    silent.bind(("127.0.0.1", 0))
    silent.listen(16)
    peer = "http://127.0.0.1:%d/never" % silent.getsockname()[1]
    source = os.path.join(folder, "waits.prw")
    with open(source, "w") as f:
        f.write(WAITS)
    s = Server(morlac, source, folder, {"ZELVO_REST_MAX_REQUESTS": "1"})
    c.expect("waits server serving", s.ready)
    if not s.ready:
        silent.close()
        return
    mark = os.path.join(folder, "waiting")

    def start(path):
        if os.path.exists(mark):
            os.remove(mark)
        client = subprocess.Popen(["curl", "-s", "--max-time", "300", s.url(path)], stdout=subprocess.DEVNULL)
        end = time.time() + 120
        while not os.path.exists(mark) and time.time() < end:
            time.sleep(0.05)
        c.expect("%s under way" % path, os.path.exists(mark))
        return client

    try:
        for what, path in (("peer that never answers", "/fetch?mark=%s&url=%s" % (mark, peer)),
                           ("ten-minute command", "/wait?mark=" + mark),
                           ("grid run waiting in Activate", "/activate?mark=" + mark)):
            client = start(path)
            client.kill()
            client.wait()
            c.equal("slot freed after its client left a %s" % what, curl(s.url("/ok"), max_time=60)[:3:2],
                    (200, b'"ok"\n'))
        c.equal("the command ended with its request", children_running("641"), 0)
        client = start("/fetch?mark=%s&url=%s" % (mark, peer))
        code, out, err = s.stop(timeout=60)
        client.kill()
        client.wait()
        c.equal("program ends after SHUTDOWN's deadline, its wait ended", code, 0)
        c.expect("SERVE returned", "serve returned" in out.splitlines(), out)
        c.equal("the grid workers stopped with the request their client left", out.splitlines().count(GRID_UNIT_STOPPED),
                2)
    finally:
        silent.close()
        if s.process.poll() is None:
            s.process.kill()
            s.process.communicate()


def check_grid_run_at_shutdown(c, morlac, folder):
    """A request waiting in FWGridProcess:Activate() for grid workers that
    never end, still waiting at SHUTDOWN: its deadline stops the run and the
    workers, and the program ends (the bound only guards against a hang)."""
    source = os.path.join(folder, "waits.prw")
    s = Server(morlac, source, folder)
    c.expect("grid server serving", s.ready)
    if not s.ready:
        return
    mark = os.path.join(folder, "grid-running")
    client = subprocess.Popen(["curl", "-s", "--max-time", "300", s.url("/activate?mark=" + mark)],
                              stdout=subprocess.DEVNULL)
    try:
        end = time.time() + 120
        while not os.path.exists(mark) and time.time() < end:
            time.sleep(0.05)
        c.expect("grid workers under way", os.path.exists(mark))
        code, out, err = s.stop(timeout=60)
        # Stopped with the request at the deadline, or with the server's
        # work right after: whichever comes first.
        stopped = [line for line in out.splitlines() if line.startswith("FWGridProcess(U_Unit) thread error: ")]
        c.equal("program ends after SHUTDOWN, the grid run and its workers stopped", (code, len(stopped)), (0, 2))
    finally:
        client.kill()
        client.wait()
        if s.process.poll() is None:
            s.process.kill()
            s.process.communicate()


def check_lock_wait_at_shutdown(c, morlac, folder):
    """A request waiting in RECLOCK for a record another process holds,
    with a lock wait of 300 s (ZELVO_LOCK_TIMEOUT), still waiting at
    SHUTDOWN: its deadline ends the wait and the program ends (the bound
    only guards against a hang)."""
    source = os.path.join(folder, "waits.prw")
    s = Server(morlac, source, folder, {"ZELVO_LOCK_TIMEOUT": "300"})
    c.expect("lock server serving", s.ready)
    if not s.ready:
        return
    held = os.path.join(folder, "lock-held")
    mark = os.path.join(folder, "lock-waiting")
    holder_source = os.path.join(folder, "lock_holder.prw")
    with open(holder_source, "w") as f:
        f.write(LOCK_HOLDER)
    holder = subprocess.Popen([morlac, "run", holder_source], cwd=folder, stdout=subprocess.PIPE, text=True,
                              env=dict(os.environ, ZELVO_DB=os.path.join(folder, "db-%d.db" % s.port), HELD_MARK=held))
    client = None
    try:
        end = time.time() + 120
        while not os.path.exists(held) and time.time() < end:
            time.sleep(0.05)
        c.expect("record lock held by another process", os.path.exists(held))
        client = subprocess.Popen(["curl", "-s", "--max-time", "300", s.url("/lock?mark=" + mark)],
                                  stdout=subprocess.DEVNULL)
        while not os.path.exists(mark) and time.time() < end:
            time.sleep(0.05)
        c.expect("request waiting for the lock", os.path.exists(mark))
        time.sleep(0.2)
        start = time.time()
        code, out, err = s.stop(timeout=30)
        c.equal("program ends after SHUTDOWN, the lock wait ended", code, 0)
        print("lock wait: SHUTDOWN to exit %.2f s" % (time.time() - start))
    finally:
        holder.kill()
        holder.communicate()
        if client:
            client.kill()
            client.wait()
        if s.process.poll() is None:
            s.process.kill()
            s.process.communicate()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    if shutil.which("curl") is None:
        print("curl not installed: skipped")
        return 77
    c = Check()
    with tempfile.TemporaryDirectory(prefix="morlac-rest-") as folder:
        header_timeout = 2
        s = Server(args.morlac, os.path.join(HERE, "server.prw"), folder,
                   {"ZELVO_REST_HEADER_TIMEOUT": str(header_timeout)})
        if not s.ready:
            print("server did not start:", s.process.communicate(timeout=5))
            return 1
        try:
            check_routes(c, s)
            check_answers(c, s)
            check_http_rules(c, s)
            check_fresh_state(c, s)
            check_kept_connection(c, s)
            check_concurrent(c, s)
            check_keep_alive_answers(c, s)
            curl(s.url("/noisy"))
            check_slow_client(c, s, header_timeout)
            check_shutdown(c, s)
        finally:
            if s.process.poll() is None:
                s.process.kill()
        check_refusals(c, args.morlac, folder)
        check_restful_service(c, args.morlac, folder)
        check_value_holding_itself(c, args.morlac, folder)
        check_address_forms(c, args.morlac, folder)
        check_abandoned_work(c, args.morlac, folder)
        check_out_of_memory(c, args.morlac, folder)
        check_request_work(c, args.morlac, folder)
        check_request_bodies(c, args.morlac, folder)
        check_body_read_out_of_memory(c, args.morlac, folder)
        check_body_limits(c, args.morlac, folder)
        check_body_out_of_memory(c, args.morlac, folder)
        check_memory_returned(c, args.morlac, folder)
        check_blocking_waits(c, args.morlac, folder)
        check_grid_run_at_shutdown(c, args.morlac, folder)
        check_lock_wait_at_shutdown(c, args.morlac, folder)
    return c.report()


if __name__ == "__main__":
    sys.exit(main())
