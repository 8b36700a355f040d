#!/usr/bin/env python3
"""The SFTP built-ins against OpenSSH's sshd, started by the test on a high
port of 127.0.0.1 as an unprivileged daemon (nobody when the test runs as
root, else the user running it) under a configuration of its own in a
temporary folder, with a throw-away host key, one user known to it through
nss_wrapper (so a password can be checked without touching the system's
accounts) and that user's keys. Listings, downloads, uploads, every status
number, key log-ins, the known-hosts rules, transfers that break halfway
(the target must stay as it was) and a server that never answers.
Skipped (exit status 77) when sshd, ssh-keygen or nss_wrapper is missing."""
import argparse
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import threading
import time

from net_harness import Check, StallServer, free_port, openssl, wait_for_port

SSHD = "/usr/sbin/sshd"
NSS_WRAPPER = "/usr/lib/x86_64-linux-gnu/libnss_wrapper.so"
USER = "sftpuser"
PASSWORD = "right horse"


def nss_wrapper_path():
    for candidate in (NSS_WRAPPER, "/usr/lib/libnss_wrapper.so", "/usr/lib64/libnss_wrapper.so"):
        if os.path.exists(candidate):
            return candidate
    return None


class Sshd:
    def __init__(self, folder):
        self.folder = os.path.join(folder, "sshd")
        self.home = os.path.join(self.folder, "home")
        os.makedirs(self.home)
        # As root the daemon runs as nobody; otherwise as the user running
        # the test. It can log in only the user it runs as.
        self.uid, self.gid = (65534, 65534) if os.getuid() == 0 else (os.getuid(), os.getgid())
        keygen = lambda *args: subprocess.run(["ssh-keygen", "-q", *args], check=True, capture_output=True)
        keygen("-t", "ed25519", "-N", "", "-f", self.path("host_key"))
        keygen("-t", "ed25519", "-N", "", "-f", self.path("other_host_key"))
        keygen("-t", "ed25519", "-N", "", "-f", self.path("user_key"))
        keygen("-t", "ed25519", "-N", "kpass", "-f", self.path("user_key_enc"))
        keygen("-t", "rsa", "-b", "2048", "-m", "PEM", "-N", "kpass", "-f", self.path("user_rsa_pem_enc"))
        keygen("-t", "ed25519", "-N", "", "-f", self.path("stranger_key"))
        with open(self.path("authorized_keys"), "w") as f:
            for name in ("user_key", "user_key_enc", "user_rsa_pem_enc"):
                f.write(open(self.path(name + ".pub")).read())
        digest = openssl(self.folder, "passwd", "-6", PASSWORD).decode().strip()
        with open(self.path("passwd"), "w") as f:
            f.write("%s:%s:%d:%d:SFTP test:%s:/bin/sh\n" % (USER, digest, self.uid, self.gid, self.home))
        with open(self.path("group"), "w") as f:
            f.write("sftpgroup:x:%d:\n" % self.gid)
        self.port = free_port()
        with open(self.path("sshd_config"), "w") as f:
            f.write("""Port %(port)d
ListenAddress 127.0.0.1
HostKey %(host_key)s
PidFile %(pid)s
UsePAM no
PasswordAuthentication yes
KbdInteractiveAuthentication no
PubkeyAuthentication yes
AuthorizedKeysFile %(keys)s
StrictModes no
Subsystem sftp internal-sftp
MaxStartups 100
MaxSessions 100
LogLevel ERROR
""" % {"port": self.port, "host_key": self.path("host_key"), "pid": self.path("sshd.pid"),
                "keys": self.path("authorized_keys")})
        for root, dirs, files in os.walk(self.folder):
            for name in dirs + files:
                os.chown(os.path.join(root, name), self.uid, self.gid)
        os.chown(self.folder, self.uid, self.gid)
        for name in ("host_key", "other_host_key"):
            os.chmod(self.path(name), 0o600)
        os.chmod(self.folder, 0o755)
        # The folders above must let the daemon's user through.
        os.chmod(folder, 0o755)
        env = {"PATH": os.environ.get("PATH", "/usr/bin:/bin"), "LD_PRELOAD": nss_wrapper_path(),
               "NSS_WRAPPER_PASSWD": self.path("passwd"), "NSS_WRAPPER_GROUP": self.path("group")}
        extra = {"user": self.uid, "group": self.gid, "extra_groups": []} if os.getuid() == 0 else {}
        self.log = open(os.path.join(folder, "sshd.log"), "w")
        self.process = subprocess.Popen([SSHD, "-D", "-e", "-f", self.path("sshd_config")], env=env,
                                        stdout=self.log, stderr=subprocess.STDOUT, **extra)
        if not wait_for_port(self.port):
            raise RuntimeError("sshd did not start: " + open(os.path.join(folder, "sshd.log")).read())
        self.address = "127.0.0.1:%d" % self.port
        public = open(self.path("host_key.pub")).read().split()
        other = open(self.path("other_host_key.pub")).read().split()
        self.known_hosts = self.write_known("known_hosts", "[127.0.0.1]:%d %s %s\n" % (self.port, public[0], public[1]))
        self.wrong_key = self.write_known("known_wrong", "[127.0.0.1]:%d %s %s\n" % (self.port, other[0], other[1]))
        self.other_host = self.write_known("known_other", "[127.0.0.9]:%d %s %s\n" % (self.port, public[0], public[1]))

    def path(self, *names):
        return os.path.join(self.folder, *names)

    def write_known(self, name, line):
        with open(self.path(name), "w") as f:
            f.write(line)
        return self.path(name)

    def remote(self, *names):
        """A file or folder the server serves, owned by its user."""
        return os.path.join(self.home, *names)

    def put(self, name, data, mode=0o644):
        path = self.remote(name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "wb") as f:
            f.write(data)
        os.chown(path, self.uid, self.gid)
        os.chown(os.path.dirname(path), self.uid, self.gid)
        os.chmod(path, mode)
        return path

    def folder_of_user(self, name, mode=0o755):
        path = self.remote(name)
        os.makedirs(path, exist_ok=True)
        os.chown(path, self.uid, self.gid)
        os.chmod(path, mode)
        return path

    def stop(self):
        self.process.terminate()
        self.process.wait(10)
        self.log.close()


def read(path):
    with open(path, "rb") as f:
        return f.read()


def leftovers(folder):
    """Names in a folder that a transfer left behind under a temporary name."""
    return [n for n in os.listdir(folder) if ".part-" in n]


def password_transfers(c, d):
    d.put("data/a.txt", b"alpha\n")
    d.put("data/b.txt", b"bravo\n")
    d.folder_of_user("data/sub")
    d.folder_of_user("empty")
    d.put("secret.txt", b"hidden", 0o000)
    d.folder_of_user("locked", 0o555)
    d.folder_of_user("adir")
    d.put("data/keep.txt", b"the remote file as it was")
    local = c.path("local")
    os.makedirs(local)
    with open(os.path.join(local, "old.txt"), "w") as f:
        f.write("old content that is longer than the new one")
    with open(os.path.join(local, "keep.txt"), "w") as f:
        f.write("the local file as it was")
    with open(os.path.join(local, "up.txt"), "w") as f:
        f.write("uploaded text")
    os.makedirs(os.path.join(local, "a folder"))
    env = {"ZELVO_SFTP_KNOWN_HOSTS": "  " + d.known_hosts + " "}
    values = {"h": d.address, "u": USER, "p": PASSWORD, "home": d.home, "local": local}
    v = c.values("""
aL := SFTPDIRLS("%(h)s", "%(home)s/data", "%(u)s", "%(p)s")
ASort(aL)
cL := ""
AEval(aL, {|x| cL += x + ","})
ConOut("list=" + cL)
ConOut("empty=" + ValType(SFTPDIRLS("%(h)s", "%(home)s/empty", "%(u)s", "%(p)s")) + cValToChar(Len(SFTPDIRLS("%(h)s", "%(home)s/empty", "%(u)s", "%(p)s"))))
ConOut("missingdir=" + cValToChar(SFTPDIRLS("%(h)s", "%(home)s/none", "%(u)s", "%(p)s")))
ConOut("wrongpass=" + cValToChar(SFTPDIRLS("%(h)s", "%(home)s/data", "%(u)s", "wrong")))
ConOut("emptyfolder=" + cValToChar(SFTPDIRLS("%(h)s", "  ", "%(u)s", "%(p)s")))
ConOut("emptyhost=" + cValToChar(SFTPDWLD1("x", "y", "", "%(u)s", "%(p)s")))
ConOut("emptylocal=" + cValToChar(SFTPDWLD1("", "y", "%(h)s", "%(u)s", "%(p)s")))
ConOut("emptyremote=" + cValToChar(SFTPUPLD1("x", " ", "%(h)s", "%(u)s", "%(p)s")))
ConOut("dl=" + cValToChar(SFTPDWLD1(" %(local)s/new/deep/a.txt ", " %(home)s/data/a.txt ", " %(h)s ", "%(u)s", "%(p)s")))
ConOut("over=" + cValToChar(SFTPDWLD1("%(local)s/old.txt", "%(home)s/data/b.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("nofile=" + cValToChar(SFTPDWLD1("%(local)s/never.txt", "%(home)s/data/none.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("denied=" + cValToChar(SFTPDWLD1("%(local)s/secret.txt", "%(home)s/secret.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("intofolder=" + cValToChar(SFTPDWLD1("%(local)s/a folder", "%(home)s/data/a.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("broken=" + cValToChar(SFTPDWLD1("%(local)s/keep.txt", "%(home)s/adir", "%(h)s", "%(u)s", "%(p)s")))
ConOut("upmissing=" + cValToChar(SFTPUPLD1("%(local)s/none.txt", "%(home)s/x.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("upmissingauth=" + cValToChar(SFTPUPLD1("%(local)s/none.txt", "%(home)s/x.txt", "%(h)s", "%(u)s", "bad")))
ConOut("up=" + cValToChar(SFTPUPLD1("%(local)s/up.txt", "%(home)s/made/deep/up.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("upover=" + cValToChar(SFTPUPLD1("%(local)s/up.txt", "%(home)s/data/b.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("updenied=" + cValToChar(SFTPUPLD1("%(local)s/up.txt", "%(home)s/locked/x.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("upbroken=" + cValToChar(SFTPUPLD1("%(local)s/a folder", "%(home)s/data/keep.txt", "%(h)s", "%(u)s", "%(p)s")))
""" % values, env=env)
    c.equal("listing without . and ..", v.get("list"), "a.txt,b.txt,keep.txt,sub,")
    c.equal("an empty folder lists as an empty array", v.get("empty"), "A0")
    c.equal("a missing folder", v.get("missingdir"), "94")
    c.equal("a wrong password", v.get("wrongpass"), "84")
    c.equal("required arguments", (v.get("emptyfolder"), v.get("emptyhost"), v.get("emptylocal"),
                                    v.get("emptyremote")), ("-1111",) * 4)
    c.equal("download into new folders", (v.get("dl"), read(os.path.join(local, "new/deep/a.txt"))), ("0", b"alpha\n"))
    c.equal("... which are made with mode 755", oct(os.stat(os.path.join(local, "new/deep")).st_mode & 0o777),
            oct(0o755 & ~current_umask()))
    c.equal("an existing local file is replaced", (v.get("over"), read(os.path.join(local, "old.txt"))),
            ("0", b"bravo\n"))
    c.equal("a missing remote file", v.get("nofile"), "94")
    c.expect("... makes no local file", not os.path.exists(os.path.join(local, "never.txt")))
    c.equal("a remote file the server may not read", v.get("denied"), "101")
    c.equal("a local target that is a folder", v.get("intofolder"), "-1112")
    c.expect("a download that breaks after it began answers a failure", v.get("broken") not in ("0", None),
             v.get("broken"))
    c.equal("... and leaves the local file as it was", read(os.path.join(local, "keep.txt")),
            b"the local file as it was")
    c.equal("... and nothing under a temporary name", leftovers(local) + leftovers(os.path.join(local, "new/deep")), [])
    c.equal("upload of a missing local file, after connecting", (v.get("upmissing"), v.get("upmissingauth")),
            ("-1111", "84"))
    c.equal("upload into new remote folders", (v.get("up"), read(d.remote("made/deep/up.txt"))), ("0", b"uploaded text"))
    c.equal("an existing remote file is replaced", (v.get("upover"), read(d.remote("data/b.txt"))),
            ("0", b"uploaded text"))
    c.equal("a remote folder the user may not write", v.get("updenied"), "101")
    c.expect("an upload that breaks after it began answers a failure", v.get("upbroken") not in ("0", None),
             v.get("upbroken"))
    c.equal("... and leaves the remote file as it was", read(d.remote("data/keep.txt")), b"the remote file as it was")
    c.equal("... and nothing under a temporary name", leftovers(d.remote("data")) + leftovers(d.remote("made/deep")), [])


def current_umask():
    mask = os.umask(0)
    os.umask(mask)
    return mask


def known_hosts_and_failures(c, d):
    closed = free_port()
    values = {"h": d.address, "u": USER, "p": PASSWORD, "home": d.home, "closed": closed, "local": c.path("kh")}
    body = """
ConOut("dirls=" + cValToChar(SFTPDIRLS("%(h)s", "%(home)s", "%(u)s", "%(p)s")))
ConOut("dwld1=" + cValToChar(SFTPDWLD1("%(local)s/a", "%(home)s/data/a.txt", "%(h)s", "%(u)s", "%(p)s")))
ConOut("upld1=" + cValToChar(SFTPUPLD1("%(local)s/a", "%(home)s/a", "%(h)s", "%(u)s", "%(p)s")))
ConOut("dwld2=" + cValToChar(SFTPDWLD2("%(local)s/a", "%(home)s/data/a.txt", "%(h)s", "%(u)s")))
ConOut("upld2=" + cValToChar(SFTPUPLD2("%(local)s/a", "%(home)s/a", "%(h)s", "%(u)s")))
""" % values
    key_env = {"ZELVO_SFTP_PRIVATE_KEY": d.path("user_key")}
    for name, env, want in (("unset", {}, "87"), ("blank", {"ZELVO_SFTP_KNOWN_HOSTS": "   "}, "87"),
                            ("missing file", {"ZELVO_SFTP_KNOWN_HOSTS": c.path("no_such_known_hosts")}, "94"),
                            ("other host only", {"ZELVO_SFTP_KNOWN_HOSTS": d.other_host}, "87"),
                            ("a different key", {"ZELVO_SFTP_KNOWN_HOSTS": d.wrong_key}, "87")):
        env = dict(env, **key_env)
        if name == "unset":
            env["ZELVO_SFTP_KNOWN_HOSTS"] = ""
        v = c.values(body, env=env)
        c.equal("known hosts %s: every built-in" % name,
                [v.get(k) for k in ("dirls", "dwld1", "upld1", "dwld2", "upld2")], [want] * 5)
    c.expect("nothing was written", not os.path.exists(c.path("kh")) and not os.path.exists(d.remote("a")))

    env = {"ZELVO_SFTP_KNOWN_HOSTS": d.known_hosts}
    port22 = socket.socket()
    refused22 = port22.connect_ex(("127.0.0.1", 22)) != 0
    port22.close()
    v = c.values("""
ConOut("refused=" + cValToChar(SFTPDIRLS("127.0.0.1:%(closed)d", "/", "%(u)s", "%(p)s")))
ConOut("bare=" + cValToChar(SFTPDIRLS("127.0.0.1", "/", "%(u)s", "%(p)s")))
ConOut("unresolved=" + cValToChar(SFTPDIRLS("no-such-host.invalid", "/", "%(u)s", "%(p)s")))
ConOut("nouser=" + cValToChar(SFTPDIRLS("%(h)s", "/", "", "%(p)s")))
""" % values, env=env)
    c.equal("a refused connection", v.get("refused"), "67")
    odd = c.path("known 100%d %%")
    shutil.copy(d.known_hosts, odd)
    v2 = c.values('ConOut("odd=" + ValType(SFTPDIRLS("%(h)s", "%(home)s", "%(u)s", "%(p)s")))\n' % values,
                  env={"ZELVO_SFTP_KNOWN_HOSTS": odd})
    c.equal("a known-hosts path with percent signs names itself", v2.get("odd"), "A")
    if refused22:
        c.equal("a bare host means port 22 (refused here)", v.get("bare"), "67")
    c.equal("a host name that does not resolve", v.get("unresolved"), "87")
    c.equal("an empty user is refused by the server", v.get("nouser"), "84")


def key_log_ins(c, d):
    d.put("keyed/k.txt", b"key content")
    local = c.path("keyed")
    os.makedirs(local)
    with open(os.path.join(local, "up.txt"), "w") as f:
        f.write("key upload")
    values = {"h": d.address, "u": USER, "home": d.home, "local": local}
    body = """
ConOut("dl=" + cValToChar(SFTPDWLD2("%(local)s/k.txt", "%(home)s/keyed/k.txt", "%(h)s", "%(u)s")))
ConOut("up=" + cValToChar(SFTPUPLD2("%(local)s/up.txt", "%(home)s/keyed/up.txt", "%(h)s", "%(u)s")))
""" % values
    base = {"ZELVO_SFTP_KNOWN_HOSTS": d.known_hosts}
    cases = (
        ("an OpenSSH key", {"ZELVO_SFTP_PRIVATE_KEY": d.path("user_key")}, ("0", "0")),
        ("no key named", {}, ("87", "87")),
        ("a key file that does not exist", {"ZELVO_SFTP_PRIVATE_KEY": c.path("none_key")}, ("94", "94")),
        ("an encrypted key without its pass phrase", {"ZELVO_SFTP_PRIVATE_KEY": d.path("user_key_enc")}, ("87", "87")),
        ("an encrypted key with a wrong pass phrase",
         {"ZELVO_SFTP_PRIVATE_KEY": d.path("user_key_enc"), "ZELVO_SFTP_CERT_PASSWORD": "nope"}, ("87", "87")),
        ("an encrypted key with its pass phrase",
         {"ZELVO_SFTP_PRIVATE_KEY": " " + d.path("user_key_enc"), "ZELVO_SFTP_CERT_PASSWORD": "kpass"}, ("0", "0")),
        ("an encrypted PEM RSA key",
         {"ZELVO_SFTP_PRIVATE_KEY": d.path("user_rsa_pem_enc"), "ZELVO_SFTP_CERT_PASSWORD": "kpass"}, ("0", "0")),
        ("a key the server does not know", {"ZELVO_SFTP_PRIVATE_KEY": d.path("stranger_key")}, ("84", "84")),
    )
    for name, env, want in cases:
        full = dict(base, **env)
        if "ZELVO_SFTP_PRIVATE_KEY" not in env:
            full["ZELVO_SFTP_PRIVATE_KEY"] = ""
        lines, err, status = c.run(body, env=full, timeout=120)
        got = tuple(l.partition("=")[2] for l in lines)
        c.equal(name, got, want)
        c.expect(name + ": nothing on standard error", err == "", err)
    c.equal("the key download", read(os.path.join(local, "k.txt")), b"key content")
    c.equal("the key upload", read(d.remote("keyed/up.txt")), b"key upload")


def stalled_server(c, d, results):
    stall = StallServer()
    start = time.time()
    try:
        v = c.values('ConOut("r=" + cValToChar(SFTPDIRLS("127.0.0.1:%d", "/", "u", "p")))\n' % stall.port,
                     env={"ZELVO_SFTP_KNOWN_HOSTS": d.known_hosts})
        results["stall"] = (v.get("r"), time.time() - start)
    finally:
        stall.close()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    missing = [tool for tool in (SSHD, shutil.which("ssh-keygen"), nss_wrapper_path(), shutil.which("openssl"))
               if not tool or not os.path.exists(tool)]
    if missing or not os.path.exists(SSHD):
        print("skipped: sshd, ssh-keygen, openssl or nss_wrapper is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="morlac-sftp-") as folder:
        c = Check(os.path.abspath(args.morlac), folder)
        d = Sshd(folder)
        try:
            results = {}
            stall = threading.Thread(target=stalled_server, args=(c, d, results))
            stall.start()
            for group in (password_transfers, known_hosts_and_failures, key_log_ins):
                try:
                    group(c, d)
                except (RuntimeError, ValueError, KeyError, IndexError, OSError) as e:
                    c.failures.append("%s: %s" % (group.__name__, e))
            stall.join()
            answer, seconds = results.get("stall", (None, 0))
            c.equal("a server that never answers", answer, "87")
            c.expect("... is given up after the 30-second limit", 25 <= seconds < 110, seconds)
        finally:
            d.stop()
        return c.finish()


if __name__ == "__main__":
    sys.exit(main())
