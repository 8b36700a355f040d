"""Shared by the network client tests: checks that collect failures, programs
run through the real morlac binary, throw-away certificates made by the
openssl command line, and servers that answer on 127.0.0.1 only."""
import os
import socket
import subprocess
import sys
import threading
import time


class Check:
    def __init__(self, morlac, folder):
        self.morlac = morlac
        self.folder = folder
        self.failures = []
        self.passed = 0
        self.programs = 0
        self.lock = threading.Lock()

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def expect(self, what, condition, detail=""):
        with self.lock:
            if condition:
                self.passed += 1
            else:
                self.failures.append(what + (": " + str(detail) if detail != "" else ""))

    def equal(self, what, got, want):
        self.expect(what, got == want, "got %r, want %r" % (got, want))

    def run(self, body, env=None, cwd=None, timeout=180):
        """Runs a program; answers (output lines, standard error, exit status)."""
        with self.lock:
            self.programs += 1
            source = self.path("program%d.prw" % self.programs)
        with open(source, "w") as f:
            f.write(body)
        full_env = dict(os.environ)
        full_env["ZELVO_DB"] = self.path("zelvo.db")
        full_env.update(env or {})
        run = subprocess.run([self.morlac, "run", source], cwd=cwd or self.folder, capture_output=True, text=True,
                             env=full_env, timeout=timeout)
        return run.stdout.splitlines(), run.stderr, run.returncode

    def values(self, body, env=None, cwd=None, timeout=180):
        """Runs a program whose lines read "name=value"; answers them as a map."""
        lines, err, status = self.run(body, env, cwd, timeout)
        if status != 0:
            raise RuntimeError("morlac failed (%d): %s %s" % (status, "\n".join(lines), err))
        out = {}
        for line in lines:
            name, _, value = line.partition("=")
            out[name] = value
        return out

    def finish(self):
        for failure in self.failures:
            print("FAIL:", failure)
        print("%d passed, %d failed" % (self.passed, len(self.failures)))
        return 1 if self.failures else 0


def literal(text):
    """A program expression for a text (no quotes or line breaks inside)."""
    assert '"' not in text and "\n" not in text and "\r" not in text
    return '"%s"' % text


def openssl(folder, *args):
    run = subprocess.run(["openssl", *args], cwd=folder, capture_output=True)
    if run.returncode != 0:
        raise RuntimeError("openssl %s: %s" % (" ".join(args), run.stderr.decode(errors="replace")))
    return run.stdout


def make_pki(folder):
    """A CA, a server certificate for 127.0.0.1, 127.0.0.2, localhost and
    proxied.test, an untrusted server certificate, and a client certificate
    of another CA in the forms the clients read. Answers the file names."""
    def write(name, text):
        with open(os.path.join(folder, name), "w") as f:
            f.write(text)

    o = lambda *args: openssl(folder, *args)
    o("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca_key.pem", "-days", "2", "-subj",
      "/CN=Morlac Test CA", "-out", "ca.pem")
    write("server.ext", "subjectAltName=IP:127.0.0.1,IP:127.0.0.2,DNS:localhost,DNS:proxied.test\n")
    o("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "server_key.pem", "-subj", "/CN=localhost",
      "-out", "server.csr")
    o("x509", "-req", "-in", "server.csr", "-CA", "ca.pem", "-CAkey", "ca_key.pem", "-set_serial", "2", "-days",
      "2", "-extfile", "server.ext", "-out", "server.pem")
    # Self-signed: no root the clients trust.
    o("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "rogue_key.pem", "-days", "2", "-subj",
      "/CN=localhost", "-addext", "subjectAltName=IP:127.0.0.1,DNS:localhost", "-out", "rogue.pem")
    # Client side.
    o("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "client_ca_key.pem", "-days", "2", "-subj",
      "/CN=Morlac Client CA", "-out", "client_ca.pem")
    o("genrsa", "-traditional", "-out", "client_key.pem", "2048")
    o("req", "-new", "-key", "client_key.pem", "-subj", "/CN=client", "-out", "client.csr")
    o("x509", "-req", "-in", "client.csr", "-CA", "client_ca.pem", "-CAkey", "client_ca_key.pem", "-set_serial",
      "3", "-days", "2", "-out", "client.pem")
    o("pkcs12", "-export", "-inkey", "client_key.pem", "-in", "client.pem", "-passout", "pass:p12 secret",
      "-out", "client.p12")
    o("pkcs12", "-export", "-inkey", "client_key.pem", "-in", "client.pem", "-certfile", "client_ca.pem",
      "-passout", "pass:p12 secret", "-out", "client_chain.p12")
    # The key encrypted the legacy way (DEK-Info) and as PKCS#8.
    o("rsa", "-in", "client_key.pem", "-traditional", "-aes256", "-passout", "pass:key secret", "-out",
      "client_key_legacy.pem")
    o("pkcs8", "-topk8", "-in", "client_key.pem", "-v2", "aes256", "-passout", "pass:key secret", "-out",
      "client_key_pkcs8.pem")
    return folder


def free_port(host="127.0.0.1"):
    with socket.socket() as s:
        s.bind((host, 0))
        return s.getsockname()[1]


class StallServer:
    """Accepts connections and never says a word."""

    def __init__(self, host="127.0.0.1"):
        self.sock = socket.socket()
        self.sock.bind((host, 0))
        self.sock.listen(16)
        self.port = self.sock.getsockname()[1]
        self.held = []
        self.thread = threading.Thread(target=self._serve, daemon=True)
        self.thread.start()

    def _serve(self):
        while True:
            try:
                conn, _ = self.sock.accept()
            except OSError:
                return
            self.held.append(conn)

    def close(self):
        self.sock.close()
        for conn in self.held:
            conn.close()


def python_with(module):
    """An interpreter that can import the module: this one, else Debian's."""
    for candidate in (sys.executable, "/usr/bin/python3"):
        if candidate and os.path.exists(candidate) and subprocess.run(
                [candidate, "-c", "import " + module], capture_output=True).returncode == 0:
            return candidate
    return None


def wait_for_port(port, host="127.0.0.1", seconds=120):
    deadline = time.time() + seconds
    while time.time() < deadline:
        try:
            with socket.create_connection((host, port), timeout=1):
                return True
        except OSError:
            time.sleep(0.05)
    return False
