#!/usr/bin/env python3
"""Web mode's protocol through a plain SSE client (curl -N) and curl POSTs
against `morlac serve`: the exact event texts and their order, the first
event, request ids, reply mailboxes (answers to ids nobody waits for, twice
the same id), the answers' readings, the closing events; the banner; the
static client; and the refusals: no token or a wrong one (403), a foreign
Host (403), a cross-origin POST (403), a missing session (400), a reply to
an unknown session (404), a body that is no reply (400), a body whose
Transfer-Encoding cannot frame it (501 or 400, the connection closed), a
request with no Host or two (400); a client that half-closes after its
request is answered.
Skipped (exit status 77) when curl is not installed."""
import argparse
import json
import os
import shutil
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serve_harness import Check, Serve, Stream, curl, wait_for  # noqa: E402
from checklist import check_framing as check_framing_on, check_message_rules  # noqa: E402  (serve_harness puts tests/ on the path)


def check_run(c, server):
    q = "s=run1&t=" + server.token
    stream = Stream(server.url("/events?" + q))

    def post(body, session="run1"):
        return curl("-X", "POST", "-H", "Origin: http://localhost:%d" % server.port, "--data-binary", body,
                    server.url("/reply?s=%s&t=%s" % (session, server.token)))

    c.equal("first event", stream.next(), '{"type":"output","text":"── executando protocol.prw ──"}')
    c.equal("a line", stream.next(), '{"type":"output","text":"abc"}')
    c.equal("an empty line has no text", stream.next(), '{"type":"output"}')
    c.equal("markup escaped", stream.next(),
            '{"type":"output","text":"\\u003cb\\u003e\\u0026amp;\\u003c/b\\u003e"}')
    c.equal("message box", stream.next(), '{"type":"dialog","id":1,"kind":"info","title":"Titulo","text":"texto"}')
    c.equal("an id nobody waits for is ignored", post('{"id":99,"result":"x"}'), ("", 204))
    c.equal("any answer releases a message box", post('{"id":1,"result":"whatever"}'), ("", 204))
    c.equal("the same id twice", post('{"id":1,"result":"again"}'), ("", 204))
    c.equal("yes/no", stream.next(),
            '{"type":"dialog","id":2,"kind":"yesno","title":"Pergunta","text":"Continuar?"}')
    post('{"id":2,"result":"Yes"}')
    c.equal("only \"yes\" is yes", stream.next(), '{"type":"output","text":".F."}')
    c.equal("menu", stream.next(), '{"type":"menu","id":3,"data":{"title":"Escolha","items":["Um","Dois"]}}')
    post('{"id":3,"result":"x"}')
    c.equal("a menu answer that is no number", stream.next(), '{"type":"output","text":"0"}')
    c.equal("menu without title", stream.next(), '{"type":"menu","id":4,"data":{"title":"","items":["Um","Dois"]}}')
    post('{"result":"2","id":4,"extra":[1]}')
    c.equal("menu choice", stream.next(), '{"type":"output","text":"2"}')
    c.equal("input", stream.next(), '{"type":"input","id":5,"data":{"prompt":"Nome?","def":"padrao"}}')
    post('{"id":5,"result":""}')
    c.equal("an empty answer gives the default", stream.next(), '{"type":"output","text":"padrao"}')
    c.equal("password input", stream.next(), '{"type":"input","id":6,"data":{"prompt":"Senha?","def":"","pw":true}}')
    post('{"id":6,"result":"segredo"}')
    c.equal("typed text", stream.next(), '{"type":"output","text":"segredo"}')
    c.equal("dialog request", stream.next(),
            '{"type":"msdialog","id":7,"data":{"title":"Ficha","rows":[[{"kind":"say","x":5,"y":10,"text":"Nome",'
            '"index":0},{"kind":"get","x":40,"y":10,"name":"cNome","value":"Ana","picture":"@!","width":50,'
            '"index":0}]],"buttons":[{"kind":"button","x":5,"y":30,"text":"Gravar","index":0}]}}')
    post(json.dumps({"id": 7, "result": json.dumps({"action": "button", "index": 0, "data": {"cNome": "Bia"}})}))
    c.equal("the GET's value back in the local", stream.next(), '{"type":"output","text":"Bia"}')
    c.expect("the button's block ran on a worker VM, after the write-back",
             wait_for(lambda: "gravar Bia" in list(server.lines.queue)), list(server.lines.queue))
    c.equal("stop box", stream.next(), '{"type":"dialog","id":8,"kind":"stop","title":"Stop","text":"parou"}')
    post('{"id":8,"result":"ok"}')
    c.equal("the run's error", stream.next(), '{"type":"error","text":"falhou de propósito"}')
    c.equal("done last", stream.next(), '{"type":"done"}')
    headers = "".join(stream.raw[:8]).lower()
    c.expect("event stream type", "content-type: text/event-stream" in headers, headers)
    c.expect("no caching", "cache-control: no-cache" in headers, headers)
    c.equal("nothing else is sent", stream.next(timeout=0.5), "(timeout)")
    stream.close()
    c.expect("a finished session leaves when its stream ends",
             wait_for(lambda: post('{"id":9,"result":""}')[1] == 404), "still known")


def check_refusals(c, server):
    t = server.token
    origin = "Origin: http://localhost:%d" % server.port
    cases = [
        ("events without a token", ["-m", "3", server.url("/events?s=x1")], 403),
        ("events with a wrong token", ["-m", "3", server.url("/events?s=x1&t=" + "0" * 32)], 403),
        ("reply without a token", ["-X", "POST", "-d", '{"id":1,"result":""}', server.url("/reply?s=x1")], 403),
        ("a foreign Host", ["-m", "3", "-H", "Host: attacker.example:%d" % server.port,
                            server.url("/events?s=x1&t=" + t)], 403),
        ("a foreign Host on the page", ["-H", "Host: attacker.example", server.url("/")], 403),
        ("Host without the port", ["-H", "Host: localhost", server.url("/")], 403),
        ("a cross-origin POST", ["-X", "POST", "-H", "Origin: http://attacker.example", "-d", '{"id":1,"result":""}',
                                 server.url("/reply?s=x1&t=" + t)], 403),
        ("an origin of another port", ["-X", "POST", "-H", "Origin: http://localhost:1", "-d", "{}",
                                       server.url("/reply?s=x1&t=" + t)], 403),
        ("a null origin", ["-X", "POST", "-H", "Origin: null", "-d", "{}", server.url("/reply?s=x1&t=" + t)], 403),
        ("events without a session", ["-m", "3", server.url("/events?t=" + t)], 400),
        ("a reply to a session no stream opened", ["-X", "POST", "-H", origin, "-d", '{"id":1,"result":""}',
                                                  server.url("/reply?s=nobody&t=" + t)], 404),
        ("a reply without a session", ["-X", "POST", "-d", "{}", server.url("/reply?t=" + t)], 404),
        ("an unknown file", [server.url("/nothing.js")], 404),
    ]
    for what, args, status in cases:
        body, code = curl(*args)
        c.equal(what, code, status)
    body, code = curl(server.url("/events?t=" + t))
    c.equal("missing session text", (body, code), ("missing session\n", 400))
    # The pages own Host names: localhost, 127.0.0.1 and [::1], each with the port.
    for host in ("localhost", "127.0.0.1", "[::1]", "LOCALHOST"):
        body, code = curl("-H", "Host: %s:%d" % (host, server.port), server.url("/"))
        c.equal("page through Host %s" % host, code, 200)


def check_framing(c, server):
    """The request behind a body that cannot be framed is never answered;
    behind a well-framed chunked body it is."""
    host = b"Host: 127.0.0.1:%d\r\n" % server.port
    behind = b"GET /app.js HTTP/1.1\r\n" + host + b"Connection: close\r\n\r\n"
    check_framing_on(c, server.port, b"POST /index.html HTTP/1.1\r\n" + host, behind)
    check_message_rules(c, server.port, host, b"/")


def check_static_client(c, server):
    body, code = curl("-i", server.url("/"))
    c.equal("index page", code, 200)
    c.expect("the client's title", "<title>Zelvo Web</title>" in body, body[:300])
    c.expect("html type", "content-type: text/html; charset=utf-8" in body.lower(), body[:300])
    body, code = curl("-i", server.url("/app.js"))
    c.expect("script type", code == 200 and "content-type: text/javascript" in body.lower(), body[:200])


def check_bad_replies(c, server):
    t = server.token
    stream = Stream(server.url("/events?s=bad1&t=" + t))
    c.equal("run starts", stream.next(), '{"type":"output","text":"── executando protocol.prw ──"}')
    for body in ("not json", '{"id":"1","result":"x"}', '{"id":1,"result":2}', '{"id":1.5,"result":""}'):
        text, code = curl("-X", "POST", "--data-binary", body, server.url("/reply?s=bad1&t=" + t))
        c.expect("undecodable reply %s" % body, code == 400 and text != "", (text, code))
    # A second stream with the same id joins the session and takes its
    # events; the first one is closed.
    second = Stream(server.url("/events?s=bad1&t=" + t))
    for _ in range(4):
        stream.next(timeout=60)
    c.expect("the older stream is closed", wait_for(lambda: stream.process.poll() is not None), "still open")
    second.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    if not shutil.which("curl"):
        print("curl not installed; skipping")
        return 77
    c = Check()
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "protocol.prw")
        shutil.copy(os.path.join(HERE, "protocol.prw"), source)
        server = Serve(os.path.abspath(args.morlac), source, folder, env={"ZELVO_DB": os.path.join(folder, "p.db")})
        try:
            c.expect("banner", server.port > 0 and server.source_name == "protocol.prw", server.banner)
            check_run(c, server)
            check_refusals(c, server)
            check_framing(c, server)
            check_static_client(c, server)
            check_bad_replies(c, server)
        finally:
            server.stop()
        # A taken port: the banner, then the listener's error.
        import socket
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            port = taken.getsockname()[1]
            run = __import__("subprocess").run([args.morlac, "serve", source, "--port", str(port)], capture_output=True,
                                               text=True, timeout=30)
            c.equal("taken port status", run.returncode, 1)
            c.expect("banner before the failure", run.stdout.startswith("Zelvo web: http://localhost:%d/?t=" % port),
                     run.stdout)
            c.expect("listen error", run.stderr.startswith("Error: listen tcp localhost:%d: " % port), run.stderr)
    return c.report()


if __name__ == "__main__":
    sys.exit(main())
