#!/usr/bin/env python3
"""The FWHTTP and classic HTTP built-ins against real servers on 127.0.0.1:
Python's http.server over plain HTTP and HTTPS (certificates made by the
openssl command line, one server asking for a client certificate, one with
an untrusted certificate, one that speaks TLS 1.1 at most), a forward proxy
that records what passes through it, and a server that accepts connections
and never answers. Each server records the requests it gets, so the checks
look at what went over the wire as well as at what the program saw.
Skipped (exit status 77) without the openssl command-line tool."""
import argparse
import base64
import http.server
import os
import select
import shutil
import socket
import socketserver
import ssl
import sys
import tempfile
import threading
import time
import warnings

from net_harness import Check, StallServer, make_pki


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.requests = []

    def add(self, entry):
        with self.lock:
            self.requests.append(entry)

    def find(self, tag):
        """The requests whose target holds the tag, in arrival order."""
        with self.lock:
            return [r for r in self.requests if tag in r["target"]]


def make_handler(recorder, name):
    class Handler(http.server.BaseHTTPRequestHandler):
        protocol_version = "HTTP/1.0"

        def log_message(self, *args):
            pass

        def handle_one(self):
            length = int(self.headers.get("Content-Length") or 0)
            body = self.rfile.read(length) if length else b""
            recorder.add({"server": name, "method": self.command, "target": self.path,
                          "headers": list(self.headers.items()), "body": body})
            parts = self.path.split("?")[0].strip("/").split("/")
            code, payload, location = 200, ("echo " + self.path).encode(), None
            if parts[0] == "status":
                code, payload = int(parts[1]), ("status page %s" % parts[1]).encode()
            elif parts[0] == "chain":
                left = int(parts[1])
                if left > 0:
                    code, location = 302, "/chain/%d/%s" % (left - 1, parts[2])
                    payload = b"redirecting"
                else:
                    payload = b"arrived"
            elif parts[0] == "moved":
                code, location, payload = int(parts[1]), "/echo/%s-after" % parts[2], b"moved body"
            self.send_response(code)
            if location:
                self.send_header("Location", location)
            self.send_header("Content-Type", "text/plain")
            self.send_header("Content-Length", str(0 if self.command == "HEAD" else len(payload)))
            self.end_headers()
            if self.command != "HEAD":
                self.wfile.write(payload)

        def __getattr__(self, attribute):
            if attribute.startswith("do_"):
                return self.handle_one
            raise AttributeError(attribute)

    return Handler


class Server(http.server.ThreadingHTTPServer):
    daemon_threads = True

    def handle_error(self, request, client_address):
        pass  # clients that give up the handshake are part of the tests


def start_server(recorder, name, context=None):
    server = Server(("127.0.0.1", 0), make_handler(recorder, name))
    if context:
        server.socket = context.wrap_socket(server.socket, server_side=True)
    threading.Thread(target=server.serve_forever, daemon=True).start()
    return server


class Proxy(socketserver.ThreadingTCPServer):
    """A forward proxy: absolute-form requests for 127.0.0.1 or localhost are
    passed on, any other host is answered by the proxy itself; CONNECT
    tunnels to that port on 127.0.0.1. It records every request line and
    its headers."""
    daemon_threads = True
    allow_reuse_address = True

    def __init__(self):
        self.records = []
        self.lock = threading.Lock()
        super().__init__(("127.0.0.1", 0), ProxyHandler)

    def find(self, tag):
        with self.lock:
            return [r for r in self.records if tag in r["target"]]

    def handle_error(self, request, client_address):
        pass


class ProxyHandler(socketserver.StreamRequestHandler):
    def handle(self):
        head = b""
        while b"\r\n\r\n" not in head:
            chunk = self.request.recv(4096)
            if not chunk:
                return
            head += chunk
        head, _, rest = head.partition(b"\r\n\r\n")
        lines = head.decode("latin-1").split("\r\n")
        method, target, _ = lines[0].split(" ", 2)
        headers = [tuple(part.strip() for part in l.split(":", 1)) for l in lines[1:] if ":" in l]
        with self.server.lock:
            self.server.records.append({"method": method, "target": target, "headers": headers})
        if method == "CONNECT":
            port = int(target.rsplit(":", 1)[1])
            upstream = socket.create_connection(("127.0.0.1", port))
            self.request.sendall(b"HTTP/1.1 200 Connection established\r\n\r\n")
            self.pipe(upstream)
            return
        host = target.split("//", 1)[1].split("/", 1)[0]
        name, _, port = host.rpartition(":") if ":" in host else (host, "", "80")
        if name in ("127.0.0.1", "localhost"):
            length = dict((k.lower(), v) for k, v in headers).get("content-length")
            body = rest
            while length and len(body) < int(length):
                body += self.request.recv(65536)
            path = "/" + target.split("//", 1)[1].split("/", 1)[1] if "/" in target.split("//", 1)[1] else "/"
            upstream = socket.create_connection(("127.0.0.1", int(port)))
            kept = "".join("%s: %s\r\n" % h for h in headers if h[0].lower() not in ("proxy-authorization",
                                                                                       "proxy-connection"))
            upstream.sendall(("%s %s HTTP/1.0\r\n%s\r\n" % (method, path, kept)).encode("latin-1") + body)
            while True:
                data = upstream.recv(65536)
                if not data:
                    break
                self.request.sendall(data)
            upstream.close()
            return
        payload = ("proxied %s %s" % (method, target)).encode()
        self.request.sendall(b"HTTP/1.0 200 OK\r\nContent-Length: %d\r\n\r\n%s" % (len(payload), payload))

    def pipe(self, upstream):
        sockets = [self.request, upstream]
        try:
            while True:
                ready, _, _ = select.select(sockets, [], [], 30)
                if not ready:
                    return
                for s in ready:
                    data = s.recv(65536)
                    if not data:
                        return
                    (upstream if s is self.request else self.request).sendall(data)
        finally:
            upstream.close()


def header(record, name):
    """The value of a header as received, by exact name; None when absent."""
    for key, value in record["headers"]:
        if key == name:
            return value
    return None


def has_header(record, name):
    return any(key.lower() == name.lower() for key, _ in record["headers"])


def tls_context(folder, cert, key, client_ca=None, tls11=False):
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
    context.load_cert_chain(os.path.join(folder, cert), os.path.join(folder, key))
    if client_ca:
        context.verify_mode = ssl.CERT_REQUIRED
        context.load_verify_locations(os.path.join(folder, client_ca))
    if tls11:
        old_versions(context)
    return context


def old_versions(context):
    with warnings.catch_warnings():
        warnings.simplefilter("ignore", DeprecationWarning)
        context.set_ciphers("DEFAULT:@SECLEVEL=0")
        context.minimum_version = ssl.TLSVersion.TLSv1
        context.maximum_version = ssl.TLSVersion.TLSv1_1


def speaks_tls11(port):
    """Whether a client limited to TLS 1.1 gets through: the case means
    something only then."""
    context = ssl.SSLContext(ssl.PROTOCOL_TLS_CLIENT)
    context.check_hostname = False
    context.verify_mode = ssl.CERT_NONE
    try:
        old_versions(context)
        with socket.create_connection(("127.0.0.1", port), timeout=5) as raw:
            with context.wrap_socket(raw) as tls:
                return tls.version() in ("TLSv1", "TLSv1.1")
    except (ssl.SSLError, OSError, ValueError):
        return False


# ---------------------------------------------------------------------------
# FWHTTP
# ---------------------------------------------------------------------------

def fwhttp_basics(c, s):
    base = s["http"]
    v = c.values("""
ConOut("get=" + cValToChar(FWHTTPGET("%(base)s/echo/fw-get")))
ConOut("body=" + FWHTTPBODY())
ConOut("err=" + FWHTTPERROR())
ConOut("404=" + cValToChar(FWHTTPGET("%(base)s/status/404/fw-404")))
ConOut("404status=" + cValToChar(FWHTTPSTATUS()))
ConOut("404body=" + FWHTTPBODY())
ConOut("404err=[" + FWHTTPERROR() + "]")
ConOut("500=" + cValToChar(FWHTTPDELETE("%(base)s/status/500/fw-del")))
ConOut("put=" + cValToChar(FWHTTPPUT("%(base)s/echo/fw-put", "put body", "text/plain")))
ConOut("patch=" + cValToChar(FWHTTPPATCH("%(base)s/echo/fw-patch", '{"a":1}', "application/json")))
ConOut("emptypost=" + cValToChar(FWHTTPPOST("%(base)s/echo/fw-emptypost", "", "application/json")))
FWHTTPHEADER("content-type", "text/x-mine")
FWHTTPHEADER("x-trace-ID", "t1")
ConOut("hdrpost=" + cValToChar(FWHTTPPOST("%(base)s/echo/fw-hdrpost", "data", "application/json")))
ConOut("hdrget=" + cValToChar(FWHTTPGET("%(base)s/echo/fw-hdrget")))
FWHTTPCLEARHEADERS()
ConOut("cleared=" + cValToChar(FWHTTPGET("%(base)s/echo/fw-cleared")))
ConOut("noarg=" + cValToChar(FWHTTPGET()))
ConOut("noargerr=" + FWHTTPERROR())
ConOut("noargbody=[" + FWHTTPBODY() + "] " + cValToChar(FWHTTPSTATUS()))
""" % {"base": base})
    c.equal("FWHTTPGET answers the status", v.get("get"), "200")
    c.equal("FWHTTPBODY", v.get("body"), "echo /echo/fw-get")
    c.equal("FWHTTPERROR after a success", v.get("err"), "")
    c.equal("a 404 is a success with its code", (v.get("404"), v.get("404status")), ("404", "404"))
    c.equal("the 404 page is the body", v.get("404body"), "status page 404")
    c.equal("no error text after a 404", v.get("404err"), "[]")
    c.equal("FWHTTPDELETE", v.get("500"), "500")
    c.equal("DELETE sent", [r["method"] for r in s["rec"].find("fw-del")], ["DELETE"])
    put = s["rec"].find("fw-put")
    c.expect("PUT sends its body and type", put and put[0]["method"] == "PUT" and put[0]["body"] == b"put body"
             and header(put[0], "Content-Type") == "text/plain", put)
    patch = s["rec"].find("fw-patch")
    c.expect("PATCH sends its body", patch and patch[0]["method"] == "PATCH" and patch[0]["body"] == b'{"a":1}', patch)
    empty = s["rec"].find("fw-emptypost")
    c.expect("an empty POST body goes without body and without Content-Type",
             empty and empty[0]["body"] == b"" and not has_header(empty[0], "Content-Type"), empty)
    hdr = s["rec"].find("fw-hdrpost")
    c.expect("FWHTTPHEADER content-type replaces the POST type under its canonical name",
             hdr and header(hdr[0], "Content-Type") == "text/x-mine" and header(hdr[0], "X-Trace-Id") == "t1"
             and hdr[0]["body"] == b"data", hdr)
    get = s["rec"].find("fw-hdrget")
    c.expect("the headers stay for later requests", get and header(get[0], "X-Trace-Id") == "t1", get)
    cleared = s["rec"].find("fw-cleared")
    c.expect("FWHTTPCLEARHEADERS drops them", cleared and not has_header(cleared[0], "X-Trace-Id"), cleared)
    c.equal("no URL", (v.get("noarg"), v.get("noargerr")), ("0", "URL is required"))
    c.equal("a failure empties body and status", v.get("noargbody"), "[] 0")


def fwhttp_redirects(c, s):
    base = s["http"]
    v = c.values("""
ConOut("four=" + cValToChar(FWHTTPGET("%(base)s/chain/4/fw-four")) + " " + FWHTTPBODY())
ConOut("five=" + cValToChar(FWHTTPGET("%(base)s/chain/5/fw-five")))
ConOut("fiveerr=" + FWHTTPERROR())
ConOut("post303=" + cValToChar(FWHTTPPOST("%(base)s/moved/303/fw-303", "payload", "text/plain")))
ConOut("post307=" + cValToChar(FWHTTPPOST("%(base)s/moved/307/fw-307", "payload", "text/plain")))
""" % {"base": base})
    c.equal("four redirects are followed", v.get("four"), "200 arrived")
    c.equal("the fifth is refused", v.get("five"), "0")
    c.expect("the refusal's text", v.get("fiveerr", "").startswith("Request failed: Get \"")
             and "too many redirects (max 5)" in v.get("fiveerr", ""), v.get("fiveerr"))
    c.equal("five requests at most", len(s["rec"].find("fw-five")), 5)
    after = s["rec"].find("fw-303-after")
    c.expect("303 goes on with GET and no body", after and after[0]["method"] == "GET" and after[0]["body"] == b"",
             after)
    after = s["rec"].find("fw-307-after")
    c.expect("307 repeats the method and body", after and after[0]["method"] == "POST"
             and after[0]["body"] == b"payload", after)


def fwhttp_tls(c, s):
    env = {"SSL_CERT_FILE": c.path("ca.pem")}
    v = c.values("""
ConOut("trusted=" + cValToChar(FWHTTPGET("%(https)s/echo/fw-tls")))
ConOut("rogue=" + cValToChar(FWHTTPGET("%(rogue)s/echo/fw-rogue")))
ConOut("rogueerr=" + FWHTTPERROR())
ConOut("nocert=" + cValToChar(FWHTTPGET("%(client)s/echo/fw-nocert")))
ConOut("nocerterr=" + Left(FWHTTPERROR(), 15))
ConOut("p12=" + cValToChar(FWHTTPGET("%(client)s/echo/fw-p12", "client.p12", "p12 secret")))
ConOut("p12post=" + cValToChar(FWHTTPPOST("%(client)s/echo/fw-p12post", "x", "text/plain", "client.p12", "p12 secret")))
ConOut("badpass=" + cValToChar(FWHTTPGET("%(client)s/echo/fw-badpass", "client.p12", "wrong")))
ConOut("badpasserr=" + FWHTTPERROR())
ConOut("chain=" + cValToChar(FWHTTPGET("%(client)s/echo/fw-chain", "client_chain.p12", "p12 secret")))
ConOut("chainerr=" + Left(FWHTTPERROR(), 26))
ConOut("nopass=" + cValToChar(FWHTTPGET("%(https)s/echo/fw-nopass", "missing.p12", "")))
ConOut("nofile=" + cValToChar(FWHTTPGET("%(https)s/echo/fw-nofile", "", "secret")))
ConOut("nils=" + cValToChar(FWHTTPGET("%(https)s/echo/fw-nils", Nil, Nil)))
ConOut("nilserr=" + FWHTTPERROR())
""" % s, env=dict(env, ZELVO_HTTP_INSECURE="1"))
    c.equal("a trusted server", v.get("trusted"), "200")
    c.equal("an untrusted certificate fails", v.get("rogue"), "0")
    c.expect("... as a request failure, ZELVO_HTTP_INSECURE or not",
             v.get("rogueerr", "").startswith("Request failed: Get \"https://"), v.get("rogueerr"))
    c.equal("a server that wants a client certificate", (v.get("nocert"), v.get("nocerterr")),
            ("0", "Request failed:"))
    c.equal("a PKCS#12 client certificate", (v.get("p12"), v.get("p12post")), ("200", "200"))
    c.equal("a wrong password", v.get("badpass"), "0")
    c.expect("... fails the decoding", v.get("badpasserr", "").startswith("Failed to decode PKCS12: "),
             v.get("badpasserr"))
    c.equal("a file with two certificates", (v.get("chain"), v.get("chainerr", "").startswith("Failed to decode PKCS12: ")),
            ("0", True))
    c.equal("a file without a password is not read", v.get("nopass"), "200")
    c.equal("a password without a file", v.get("nofile"), "200")
    c.equal("Nil and Nil read a file named Nil", v.get("nils"), "0")
    c.expect("... which fails to read", v.get("nilserr", "").startswith("Failed to read cert: open Nil: "),
             v.get("nilserr"))
    c.equal("nothing reached the server after a certificate failure",
            len(s["rec"].find("fw-nils")) + len(s["rec"].find("fw-badpass")), 0)
    if s.get("old"):
        v = c.values('ConOut("old=" + cValToChar(FWHTTPGET("%(old)s/echo/fw-old")))\n'
                     'ConOut("olderr=" + Left(FWHTTPERROR(), 15))\n' % s, env=env)
        c.equal("a server with TLS 1.1 at most", (v.get("old"), v.get("olderr")), ("0", "Request failed:"))


def fwhttp_limits(c, s):
    stall = s["stall"]
    # The short limit and the default one run side by side.
    results = {}

    def default_limit():
        start = time.time()
        results["default"] = c.values('FWHTTPTIMEOUT(0.9)\nConOut("r=" + cValToChar(FWHTTPGET("%s")))\n' % stall)
        results["default_time"] = time.time() - start

    worker = threading.Thread(target=default_limit)
    worker.start()
    start = time.time()
    v = c.values("""
FWHTTPTIMEOUT(2.7)
ConOut("stall=" + cValToChar(FWHTTPGET("%(stall)s")))
ConOut("stallerr=" + FWHTTPERROR())
FWHTTPTIMEOUT(120)
FWHTTPHEADER("X-Kept", "yes")
ConOut("kept=" + cValToChar(FWHTTPGET("%(http)s/echo/fw-kept")))
FWHTTPHEADER("X-Bad", "a" + Chr(13) + Chr(10) + "Injected: 1")
ConOut("inject=" + cValToChar(FWHTTPGET("%(http)s/echo/fw-inject")))
ConOut("injecterr=" + FWHTTPERROR())
""" % s, env={"HTTP_PROXY": s["proxy"]})
    elapsed = time.time() - start
    c.equal("a stalled server ends the request", v.get("stall"), "0")
    c.expect("... within the limit of 2.7 truncated to 2 seconds", 1.8 <= elapsed < 60, elapsed)
    c.expect("... as a request failure", v.get("stallerr", "").startswith("Request failed: Get \""), v.get("stallerr"))
    c.equal("the limit and headers survive a failure", v.get("kept"), "200")
    kept = s["rec"].find("fw-kept")
    c.expect("... the header still goes", kept and header(kept[0], "X-Kept") == "yes", kept)
    c.expect("the environment's proxy is not used", not s["proxy_server"].find("fw-kept"))
    c.equal("a header value with a line break is refused", v.get("inject"), "0")
    c.expect("... before anything is sent", not s["rec"].find("fw-inject") and "invalid header field value"
             in v.get("injecterr", ""), v.get("injecterr"))
    worker.join()
    c.equal("FWHTTPTIMEOUT(0.9) means 30 seconds", results.get("default", {}).get("r"), "0")
    c.expect("... it waited about 30 seconds", 27 <= results.get("default_time", 0) < 150, results.get("default_time"))


# ---------------------------------------------------------------------------
# Classic
# ---------------------------------------------------------------------------

def classic_basics(c, s):
    v = c.values("""
ConOut("q=" + HTTPGET("%(http)s/echo/cl-q", "a=1&b=2") + " " + cValToChar(HTTPGETSTATUS()))
ConOut("q2=" + HTTPGET("%(http)s/echo/cl-q2?x=0", "a=1"))
ConOut("cpost=" + HTTPCPOST("%(http)s/echo/cl-cpost", "k=v&w=z"))
ConOut("post=" + HTTPPOST("%(http)s/echo/cl-post", "p=1", "body text"))
ConOut("500=" + HTTPGET("%(http)s/status/500/cl-500") + " " + cValToChar(HTTPGETSTATUS()))
ConOut("no302=" + HTTPGET("%(http)s/moved/302/cl-no302", , , , , .F.) + " " + cValToChar(HTTPGETSTATUS()))
ConOut("yes302=" + HTTPGET("%(http)s/moved/302/cl-yes302", , , , , .T.) + " " + cValToChar(HTTPGETSTATUS()))
ConOut("nil302=" + HTTPGET("%(http)s/moved/302/cl-nil302", , , , , Nil))
ConOut("nine=" + HTTPGET("%(http)s/chain/9/cl-nine"))
ConOut("ten=" + ValType(HTTPGET("%(http)s/chain/10/cl-ten")) + " " + cValToChar(HTTPGETSTATUS()))
ConOut("hdr=" + HTTPGET("%(http)s/echo/cl-hdr", , , {"Content-Type: application/json", "X-Id|a:b", "bad", " : empty"}))
ConOut("delete=" + HTTPQUOTE("%(http)s/echo/cl-delete", "delete"))
ConOut("head=[" + HTTPQUOTE("%(http)s/echo/cl-head", "head", , "ignored body") + "]")
ConOut("quoteget=" + HTTPQUOTE("%(http)s/echo/cl-quoteget"))
ConOut("empty=" + ValType(HTTPGET("")) + " " + cValToChar(HTTPGETSTATUS()))
HTTPSETPASS("user", "pa:ss")
ConOut("auth=" + HTTPGET("%(http)s/echo/cl-auth", , , {"Authorization: Bearer x"}))
HTTPSETPASS()
ConOut("noauth=" + HTTPGET("%(http)s/echo/cl-noauth"))
ConOut("inject=" + ValType(HTTPQUOTE("%(http)s/echo/cl-inject", "GET /x HTTP/1.1" + Chr(13) + Chr(10) + "X")))
""" % s)
    q = s["rec"].find("cl-q")
    c.expect("the query follows the URL after ?", q and q[0]["target"] == "/echo/cl-q?a=1&b=2", q)
    c.equal("status of a classic GET", v.get("q"), "echo /echo/cl-q?a=1&b=2 200")
    c.equal("... after & when the URL has a query", v.get("q2"), "echo /echo/cl-q2?x=0&a=1")
    cpost = s["rec"].find("cl-cpost")
    c.expect("HTTPCPOST sends the body unchanged to the URL unchanged", cpost and cpost[0]["target"] == "/echo/cl-cpost"
             and cpost[0]["body"] == b"k=v&w=z" and not has_header(cpost[0], "Content-Type"), cpost)
    post = s["rec"].find("cl-post")
    c.expect("HTTPPOST: query and body", post and post[0]["target"] == "/echo/cl-post?p=1"
             and post[0]["body"] == b"body text", post)
    c.equal("a 500 answers its body", v.get("500"), "status page 500 500")
    c.equal("redirects not followed", v.get("no302"), "moved body 302")
    c.equal("redirects followed with .T.", v.get("yes302"), "echo /echo/cl-yes302-after 200")
    c.equal("... and with Nil", v.get("nil302"), "echo /echo/cl-nil302-after")
    c.equal("nine redirects are followed", v.get("nine"), "arrived")
    c.equal("the tenth fails the request", v.get("ten"), "U 0")
    hdr = s["rec"].find("cl-hdr")
    c.expect("the header array", hdr and header(hdr[0], "Content-Type") == "application/json"
             and header(hdr[0], "X-Id") == "a:b" and not has_header(hdr[0], "bad"), hdr)
    c.equal("HTTPQUOTE delete", [r["method"] for r in s["rec"].find("cl-delete")], ["DELETE"])
    head = s["rec"].find("cl-head")
    c.expect("HTTPQUOTE head sends no body", head and head[0]["method"] == "HEAD" and head[0]["body"] == b"", head)
    c.equal("... and answers an empty body", v.get("head"), "[]")
    c.equal("HTTPQUOTE without a method is a GET", [r["method"] for r in s["rec"].find("cl-quoteget")], ["GET"])
    c.equal("an empty URL", v.get("empty"), "U 0")
    auth = s["rec"].find("cl-auth")
    c.expect("HTTPSETPASS replaces the array's Authorization",
             auth and header(auth[0], "Authorization") == "Basic " + base64.b64encode(b"user:pa:ss").decode(), auth)
    noauth = s["rec"].find("cl-noauth")
    c.expect("HTTPSETPASS() clears it", noauth and not has_header(noauth[0], "Authorization"), noauth)
    c.equal("a method that is no token is refused", v.get("inject"), "U")
    c.expect("... before anything is sent", not s["rec"].find("cl-inject"))


def classic_proxies(c, s):
    proxy_port = s["proxy_port"]
    http_port = s["http_port"]
    v = c.values("""
SETPROXY("127.0.0.1", %(proxy_port)d)
ConOut("via=" + HTTPGET("http://127.0.0.1:%(http_port)d/echo/px-via"))
ConOut("other=" + HTTPGET("http://elsewhere.test/px-other"))
SETPROXY("http://127.0.0.1:%(proxy_port)d", 9)
ConOut("scheme=" + HTTPGET("http://elsewhere.test/px-scheme"))
SETPROXY("http://127.0.0.1", %(proxy_port)d)
ConOut("defport=" + ValType(HTTPGET("http://elsewhere.test/px-defport", "", 1)))
SETPROXY("127.0.0.1", %(proxy_port)d, Nil, Nil)
ConOut("nilauth=" + HTTPGET("http://elsewhere.test/px-nilauth"))
SETPROXY("127.0.0.1", %(proxy_port)d, "puser", "")
ConOut("auth=" + HTTPGET("http://elsewhere.test/px-auth"))
SETPROXY("127.0.0.1", %(proxy_port)d)
SETNOPROXYFOR(" *.corp , 192.0.*,, intranet ")
ConOut("acorp=" + ValType(HTTPGET("http://a.corp/px-acorp", "", 1)))
ConOut("testnet=" + ValType(HTTPGET("http://192.0.2.5/px-testnet", "", 1)))
ConOut("intranet=" + ValType(HTTPGET("http://intranet/px-intranet", "", 1)))
ConOut("corp=" + HTTPGET("http://corp/px-corp", "", 120))
ConOut("intranet8080=" + HTTPGET("http://intranet:8080/px-i8080", "", 120))
SETNOPROXYFOR("")
ConOut("https=" + HTTPSGET("https://proxied.test:%(https_port)d/echo/px-tunnel"))
SETPROXY()
ConOut("direct=" + HTTPGET("http://127.0.0.1:%(http_port)d/echo/px-direct"))
""" % dict(s, proxy_port=proxy_port, http_port=http_port), env={"SSL_CERT_FILE": c.path("ca.pem")})
    p = s["proxy_server"]
    via = p.find("px-via")
    c.expect("SETPROXY host and port: the request goes through the proxy",
             via and via[0]["target"] == "http://127.0.0.1:%d/echo/px-via" % http_port, via)
    c.equal("... which passes the answer on", v.get("via"), "echo /echo/px-via")
    c.equal("a host only the proxy knows", v.get("other"), "proxied GET http://elsewhere.test/px-other")
    c.equal("a server text with a scheme keeps its own port", v.get("scheme"),
            "proxied GET http://elsewhere.test/px-scheme")
    c.equal("... and no port means the scheme's", (v.get("defport"), p.find("px-defport")), ("U", []))
    nilauth = p.find("px-nilauth")
    c.expect("Nil user and password are the texts Nil", nilauth and header(nilauth[0], "Proxy-Authorization")
             == "Basic " + base64.b64encode(b"Nil:Nil").decode(), nilauth)
    auth = p.find("px-auth")
    c.expect("a user with an empty password", auth and header(auth[0], "Proxy-Authorization")
             == "Basic " + base64.b64encode(b"puser:").decode(), auth)
    c.equal("*.corp, 192.0.* and intranet go straight (and fail here)",
            (v.get("acorp"), v.get("testnet"), v.get("intranet")), ("U", "U", "U"))
    c.equal("... the proxy never sees them",
            p.find("px-acorp") + p.find("px-testnet") + p.find("px-intranet"), [])
    c.equal("corp and intranet:8080 use the proxy", (v.get("corp"), v.get("intranet8080")),
            ("proxied GET http://corp/px-corp", "proxied GET http://intranet:8080/px-i8080"))
    c.equal("HTTPS through the proxy", v.get("https"), "echo /echo/px-tunnel")
    c.expect("... by CONNECT", p.find("proxied.test:%d" % s["https_port"]) and
             p.find("proxied.test:%d" % s["https_port"])[0]["method"] == "CONNECT")
    c.equal("SETPROXY() clears the proxy", (v.get("direct"), p.find("px-direct")), ("echo /echo/px-direct", []))

    # The environment's proxy, when SETPROXY names none.
    env = {"HTTP_PROXY": "http://127.0.0.1:%d" % proxy_port, "NO_PROXY": "skipped.test"}
    v = c.values("""
ConOut("env=" + HTTPGET("http://env.test/px-env"))
ConOut("loop=" + HTTPGET("http://127.0.0.1:%(http_port)d/echo/px-loop"))
ConOut("skipped=" + ValType(HTTPGET("http://skipped.test/px-skipped", "", 1)))
SETPROXY("127.0.0.1", 9)
SETNOPROXYFOR("127.0.0.1:%(http_port)d")
ConOut("rule=" + HTTPGET("http://127.0.0.1:%(http_port)d/echo/px-rule"))
""" % dict(s, http_port=http_port), env=env)
    c.equal("HTTP_PROXY is used without SETPROXY", v.get("env"), "proxied GET http://env.test/px-env")
    c.equal("... but never for a loopback address", (v.get("loop"), p.find("px-loop")), ("echo /echo/px-loop", []))
    c.equal("NO_PROXY", (v.get("skipped"), p.find("px-skipped")), ("U", []))
    c.equal("a rule with the port sends the request straight", v.get("rule"), "echo /echo/px-rule")


def classic_tls(c, s):
    env = {"SSL_CERT_FILE": c.path("ca.pem")}
    v = c.values("""
ConOut("p=" + HTTPSGET("%(client)s/echo/cl-pem", "client.pem", "client_key.pem", ""))
ConOut("legacy=" + HTTPSGET("%(client)s/echo/cl-legacy", "client.pem", "client_key_legacy.pem", "key secret"))
ConOut("legacynopass=" + ValType(HTTPSGET("%(client)s/echo/cl-legacynp", "client.pem", "client_key_legacy.pem", "")))
ConOut("pkcs8=" + ValType(HTTPSGET("%(client)s/echo/cl-pkcs8", "client.pem", "client_key_pkcs8.pem", "key secret")))
ConOut("mismatch=" + ValType(HTTPSGET("%(client)s/echo/cl-mismatch", "client.pem", "server_key.pem", "")))
ConOut("drive=" + ValType(HTTPSGET("%(https)s/echo/cl-drive", "C:\\certs\\client.pem", "client_key.pem", "")))
ConOut("unc=" + ValType(HTTPSGET("%(https)s/echo/cl-unc", "\\\\share\\client.pem", "client_key.pem", "")))
ConOut("nokey=" + HTTPSGET("%(https)s/echo/cl-nokey", "client.pem", "", ""))
ConOut("spost=" + HTTPSPOST("%(client)s/echo/cl-spost", "./sub/../client.pem", "client_key.pem", "", "q=1", "sbody"))
ConOut("squote=" + HTTPSQUOTE("%(client)s/echo/cl-squote", "client.pem", "client_key.pem", "", "put", , "qbody"))
ConOut("rogue=" + ValType(HTTPSGET("%(rogue)s/echo/cl-rogue")))
""" % s, env=env)
    c.equal("PEM certificate and key", v.get("p"), "echo /echo/cl-pem")
    c.equal("a legacy-encrypted key opened with its password", v.get("legacy"), "echo /echo/cl-legacy")
    c.equal("... not without it", v.get("legacynopass"), "U")
    c.equal("an encrypted PKCS#8 key does not load", v.get("pkcs8"), "U")
    c.equal("a key of another certificate", v.get("mismatch"), "U")
    c.equal("drive and UNC paths are refused", (v.get("drive"), v.get("unc")), ("U", "U"))
    c.equal("... before any request", s["rec"].find("cl-drive") + s["rec"].find("cl-unc"), [])
    c.equal("a certificate without a key sends none", v.get("nokey"), "echo /echo/cl-nokey")
    c.equal("HTTPSPOST: a relative path, cleaned", v.get("spost"), "echo /echo/cl-spost?q=1")
    squote = s["rec"].find("cl-squote")
    c.expect("HTTPSQUOTE with its method", squote and squote[0]["method"] == "PUT" and squote[0]["body"] == b"qbody",
             squote)
    c.equal("an untrusted server", v.get("rogue"), "U")

    lines, err, status = c.run("""
ConOut(HTTPSGET("%(rogue)s/echo/cl-insecure1"))
ConOut(HTTPSGET("%(rogue)s/echo/cl-insecure2"))
""" % s, env=dict(env, ZELVO_HTTP_INSECURE="yes"))
    c.equal("ZELVO_HTTP_INSECURE turns verification off", lines, ["echo /echo/cl-insecure1", "echo /echo/cl-insecure2"])
    warnings = [l for l in err.splitlines() if "ZELVO_HTTP_INSECURE" in l]
    c.equal("... and says so once", len(warnings), 1)

    start = time.time()
    v = c.values('ConOut("stall=" + ValType(HTTPGET("%(stall)s", , 0.5)) + cValToChar(HTTPGETSTATUS()))\n' % s)
    elapsed = time.time() - start
    c.equal("a stalled server ends the request", v.get("stall"), "U0")
    c.expect("... after 0.5 taken as one second", 0.9 <= elapsed < 60, elapsed)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    if not shutil.which("openssl"):
        print("skipped: the openssl command-line tool is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="morlac-http-") as folder:
        c = Check(os.path.abspath(args.morlac), folder)
        make_pki(folder)
        rec = Recorder()
        servers = {"rec": rec}
        plain = start_server(rec, "http")
        servers["http_port"] = plain.server_address[1]
        servers["http"] = "http://127.0.0.1:%d" % servers["http_port"]
        main_tls = start_server(rec, "https", tls_context(folder, "server.pem", "server_key.pem"))
        servers["https_port"] = main_tls.server_address[1]
        servers["https"] = "https://127.0.0.1:%d" % servers["https_port"]
        client = start_server(rec, "client", tls_context(folder, "server.pem", "server_key.pem", "client_ca.pem"))
        servers["client"] = "https://localhost:%d" % client.server_address[1]
        rogue = start_server(rec, "rogue", tls_context(folder, "rogue.pem", "rogue_key.pem"))
        servers["rogue"] = "https://127.0.0.1:%d" % rogue.server_address[1]
        try:
            old = start_server(rec, "old", tls_context(folder, "server.pem", "server_key.pem", tls11=True))
            if speaks_tls11(old.server_address[1]):
                servers["old"] = "https://127.0.0.1:%d" % old.server_address[1]
            else:
                print("note: this OpenSSL speaks no TLS 1.1; that case is left out")
        except (ssl.SSLError, ValueError) as e:
            print("note: no TLS 1.1 server here (%s); that case is left out" % e)
        proxy = Proxy()
        threading.Thread(target=proxy.serve_forever, daemon=True).start()
        servers["proxy_server"] = proxy
        servers["proxy_port"] = proxy.server_address[1]
        servers["proxy"] = "http://127.0.0.1:%d" % servers["proxy_port"]
        stall = StallServer()
        servers["stall"] = "http://127.0.0.1:%d/stall" % stall.port
        os.makedirs(os.path.join(folder, "sub"))
        groups = (fwhttp_basics, fwhttp_redirects, fwhttp_tls, fwhttp_limits, classic_basics, classic_proxies,
                  classic_tls)
        for group in groups:
            try:
                group(c, servers)
            except (RuntimeError, ValueError, KeyError, IndexError) as e:
                c.failures.append("%s: %s" % (group.__name__, e))
        stall.close()
        return c.finish()


if __name__ == "__main__":
    sys.exit(main())
