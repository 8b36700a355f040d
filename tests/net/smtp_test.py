#!/usr/bin/env python3
"""TMailMessage against SMTP servers of python3-aiosmtpd started by the test
on 127.0.0.1 and 127.0.0.2: a plain server without AUTH, one with AUTH on
the local address, one that offers STARTTLS (certificate made by the openssl
command line) with AUTH after it, one that offers AUTH over plain text on an
address that is not local, and a server that accepts and never greets. Each
records the envelope, the message text, the log-ins it was offered and the
greetings it got, so the checks see what reached the wire.
Skipped (exit status 77) without aiosmtpd or the openssl tool."""
import argparse
import logging
import os
import shutil
import ssl
import sys
import tempfile
import threading
import time
import warnings

from net_harness import Check, StallServer, free_port, make_pki, python_with


class Recorder:
    def __init__(self):
        self.lock = threading.Lock()
        self.messages = []
        self.logins = []
        self.greetings = 0

    async def handle_EHLO(self, server, session, envelope, hostname, responses):
        with self.lock:
            self.greetings += 1
        session.host_name = hostname
        return responses

    async def handle_DATA(self, server, session, envelope):
        with self.lock:
            self.messages.append({"from": envelope.mail_from, "to": list(envelope.rcpt_tos),
                                  "content": envelope.original_content, "tls": session.ssl is not None,
                                  "helo": session.host_name})
        return "250 OK"

    def authenticator(self, server, session, envelope, mechanism, auth_data):
        from aiosmtpd.smtp import AuthResult
        with self.lock:
            self.logins.append((mechanism, auth_data.login, auth_data.password, session.ssl is not None))
        return AuthResult(success=auth_data.password != b"refused", handled=False)


def start(recorder, host, **options):
    from aiosmtpd.controller import Controller
    port = free_port(host)
    controller = Controller(recorder, hostname=host, port=port, **options)
    controller.start()
    return controller, port


def program(address_line, extra="", send="oMail:Send()"):
    return """
oMail := TMailMessage():New()
%s
oMail:SetFrom("sender@example.test")
oMail:AddTo("first@example.test")
%s
oMail:SetSubject("Greetings")
oMail:SetBody("first line" + Chr(10) + ".starts with a dot" + Chr(13) + Chr(10) + "last")
TRY
  ConOut("sent=" + cValToChar(%s))
CATCH oErr
  ConOut("error=" + oErr:Description)
ENDTRY
""" % (address_line, extra, send)


def deliveries(c, s):
    plain = s["plain"]
    before = len(plain.messages)
    v = c.values(program('oMail:SetServer("127.0.0.1", %d)' % s["plain_port"], 'oMail:AddTo("second@example.test")'))
    c.equal("a message with two recipients", v.get("sent"), ".T.")
    got = plain.messages[before:]
    c.equal("one message", len(got), 1)
    if got:
        m = got[0]
        c.equal("the envelope", (m["from"], m["to"]), ("sender@example.test", ["first@example.test",
                                                                              "second@example.test"]))
        c.equal("the text, lines ending in CR LF, the dot line whole",
                m["content"], b"From: sender@example.test\r\nTo: first@example.test, second@example.test\r\n"
                              b"Subject: Greetings\r\n\r\nfirst line\r\n.starts with a dot\r\nlast\r\n")
        c.equal("EHLO names localhost", m["helo"], "localhost")

    # The port stays when SETSERVER gets a host only; recipients accumulate
    # over sends; a failed send changes nothing.
    before = len(plain.messages)
    v = c.values("""
oMail := TMailMessage():New()
oMail:SetServer("127.0.0.1", "%(port)d")
oMail:SetServer("127.0.0.1")
oMail:SetFrom("s@example.test")
oMail:AddTo("a@example.test")
ConOut("one=" + cValToChar(oMail:Send()))
oMail:AddTo("b@example.test")
ConOut("two=" + cValToChar(oMail:Send()))
oOther := TMailMessage():New()
oOther:SetServer("127.0.0.1:25")
oOther:SetFrom("s@example.test")
oOther:AddTo("a@example.test")
TRY
  oOther:Send()
CATCH oErr
  ConOut("colons=" + oErr:Description)
ENDTRY
oOther := TMailMessage():New()
oOther:SetServer("127.0.0.1")
oOther:SetFrom("s@example.test")
oOther:AddTo("a@example.test")
TRY
  oOther:Send()
CATCH oErr
  ConOut("default=" + oErr:Description)
ENDTRY
oMail:SetServer("127.0.0.1", %(port)d)
ConOut("again=" + cValToChar(oMail:Send()))
""" % {"port": s["plain_port"]})
    c.equal("SETSERVER without a port keeps the earlier one", (v.get("one"), v.get("two")), (".T.", ".T."))
    recipients = [m["to"] for m in plain.messages[before:]]
    c.equal("recipients accumulate", recipients, [["a@example.test"], ["a@example.test", "b@example.test"],
                                                  ["a@example.test", "b@example.test"]])
    c.expect("a host with a port gives host:25:587", "TMailMessage:Send: " in v.get("colons", "")
             and "127.0.0.1:25:587" in v.get("colons", ""), v.get("colons"))
    c.expect("a new object sends to port 587", v.get("default", "").startswith("TMailMessage:Send: ")
             and "127.0.0.1:587" in v.get("default", ""), v.get("default"))
    c.equal("a failed send keeps the fields", v.get("again"), ".T.")


def authentication(c, s):
    auth = s["auth"]
    v = c.values(program('oMail:SetServer("127.0.0.1", %d)' % s["auth_port"], 'oMail:SetAuth("login")'))
    c.equal("PLAIN to the local address without TLS", v.get("sent"), ".T.")
    c.equal("SETAUTH with one argument sends the password Nil", auth.logins[-1:],
            [("PLAIN", b"login", b"Nil", False)])
    v = c.values(program('oMail:SetServer("127.0.0.1", %d)' % s["auth_port"], 'oMail:SetAuth("login", "refused")'))
    c.expect("a refused log-in raises", v.get("error", "").startswith("TMailMessage:Send: 535"), v.get("error"))

    v = c.values(program('oMail:SetServer("127.0.0.1", %d)' % s["plain_port"], 'oMail:SetAuth("login", "pw")'))
    c.equal("a server that offers no AUTH", v.get("error"), "TMailMessage:Send: smtp: server doesn't support AUTH")

    open_auth = s["open_auth"]
    v = c.values(program('oMail:SetServer("127.0.0.2", %d)' % s["open_auth_port"], 'oMail:SetAuth("login", "pw")'))
    c.equal("no TLS to a server that is not local", v.get("error"), "TMailMessage:Send: unencrypted connection")
    c.equal("... and the password never left", (open_auth.logins, open_auth.messages), ([], []))

    tls = s["tls"]
    env = {"SSL_CERT_FILE": c.path("ca.pem")}
    v = c.values(program('oMail:SetServer("127.0.0.2", %d)' % s["tls_port"], 'oMail:SetAuth("login", "pw")'), env=env)
    c.equal("STARTTLS, then AUTH", v.get("sent"), ".T.")
    c.equal("... the credentials went encrypted", tls.logins[-1:], [("PLAIN", b"login", b"pw", True)])
    c.expect("... and so did the message", tls.messages and tls.messages[-1]["tls"])
    before = len(tls.messages)
    v = c.values(program('oMail:SetServer("127.0.0.2", %d)' % s["tls_port"]), env={"SSL_CERT_FILE": c.path("rogue.pem")})
    c.expect("a certificate no trusted root signed", v.get("error", "").startswith("TMailMessage:Send: tls: "),
             v.get("error"))
    c.equal("... nothing delivered", len(tls.messages), before)


def refusals(c, s):
    servers = [s[name] for name in ("plain", "auth", "open_auth", "tls")]
    greeted = sum(r.greetings for r in servers)
    port = s["plain_port"]
    v = c.values("""
oMail := TMailMessage():New()
oMail:SetServer("127.0.0.1", %(port)d)
oMail:SetFrom("s@example.test")
oMail:AddTo("a@example.test")
oMail:SetSubject("Hi" + Chr(13) + Chr(10) + "Bcc: victim@example.test")
TRY
  oMail:Send()
CATCH oErr
  ConOut("subject=" + oErr:Description)
ENDTRY
oMail:SetSubject("Hi")
oMail:AddTo("b@example.test>" + Chr(10) + "RCPT TO:<victim@example.test")
TRY
  oMail:Send()
CATCH oErr
  ConOut("to=" + oErr:Description)
ENDTRY
oNew := TMailMessage():New()
oNew:SetServer("127.0.0.1", %(port)d)
oNew:SetFrom("s@example.test" + Chr(13))
oNew:AddTo("a@example.test")
TRY
  oNew:Send()
CATCH oErr
  ConOut("from=" + oErr:Description)
ENDTRY
oNone := TMailMessage():New()
TRY
  oNone:Send()
CATCH oErr
  ConOut("noserver=" + oErr:Description)
ENDTRY
oNone:SetServer("127.0.0.1", %(port)d)
TRY
  oNone:Send()
CATCH oErr
  ConOut("nofrom=" + oErr:Description)
ENDTRY
""" % {"port": port})
    refusal = "TMailMessage:Send: smtp: A line must not contain CR or LF"
    c.equal("CR LF in the subject", v.get("subject"), refusal)
    c.equal("LF in a recipient", v.get("to"), refusal)
    c.equal("CR in the sender", v.get("from"), refusal)
    c.equal("... no server was even greeted", sum(r.greetings for r in servers), greeted)
    c.equal("SEND without a server", v.get("noserver"), "TMailMessage:Send: chame SetServer() primeiro")
    c.equal("SEND without sender", v.get("nofrom"), "TMailMessage:Send: chame SetFrom() e AddTo() primeiro")


def stalled(c, s, results):
    stall = StallServer()
    start = time.time()
    try:
        v = c.values(program('oMail:SetServer("127.0.0.1", %d)' % stall.port))
        results["stall"] = (v.get("error", ""), time.time() - start)
    finally:
        stall.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    interpreter = python_with("aiosmtpd")
    if not interpreter or not shutil.which("openssl"):
        print("skipped: python3-aiosmtpd or the openssl tool is not installed")
        return 77
    if interpreter != sys.executable:
        os.execv(interpreter, [interpreter, os.path.abspath(__file__)] + sys.argv[1:])
    # The servers' own reports of the sessions the tests break on purpose.
    logging.getLogger("mail.log").setLevel(logging.CRITICAL)
    warnings.simplefilter("ignore", DeprecationWarning)
    with tempfile.TemporaryDirectory(prefix="morlac-smtp-") as folder:
        c = Check(os.path.abspath(args.morlac), folder)
        make_pki(folder)
        tls_context = ssl.SSLContext(ssl.PROTOCOL_TLS_SERVER)
        tls_context.load_cert_chain(c.path("server.pem"), c.path("server_key.pem"))
        s = {}
        controllers = []
        for name, host, options in (
                ("plain", "127.0.0.1", {}),
                ("auth", "127.0.0.1", {"auth_require_tls": False}),
                ("open_auth", "127.0.0.2", {"auth_require_tls": False}),
                ("tls", "127.0.0.2", {"tls_context": tls_context, "require_starttls": False})):
            recorder = Recorder()
            if name != "plain":
                options = dict(options, authenticator=recorder.authenticator)
            controller, port = start(recorder, host, **options)
            controllers.append(controller)
            s[name], s[name + "_port"] = recorder, port
        try:
            results = {}
            stall = threading.Thread(target=stalled, args=(c, s, results))
            stall.start()
            for group in (deliveries, authentication, refusals):
                try:
                    group(c, s)
                except (RuntimeError, ValueError, KeyError, IndexError) as e:
                    c.failures.append("%s: %s" % (group.__name__, e))
            stall.join()
            error, seconds = results.get("stall", ("", 0))
            c.expect("a server that never greets raises a time-out", error.startswith("TMailMessage:Send: ")
                     and "timeout" in error, error)
            c.expect("... after the 30-second limit", 25 <= seconds < 150, seconds)
        finally:
            for controller in controllers:
                controller.stop()
        return c.finish()


if __name__ == "__main__":
    sys.exit(main())
