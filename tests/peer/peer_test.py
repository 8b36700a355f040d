#!/usr/bin/env python3
"""The peer network with real processes on 127.0.0.1: the peer built-ins in
one program; three members converging after updates at each, one of them
killed and restarted catching up through JOIN / STATE_SYNC; two members
chatting in turns with the same ordered history in both chat stores; a
state over 4 KB (fragments, signed with a shared key) arriving whole and a
member with the wrong key left out; and `morlac peer` with its flags, its
log lines and the bad datagrams it drops and counts (garbage, truncated,
over 4,096 bytes, a wrong "from", a wrong HMAC, a flood from one source)."""
import argparse
import hashlib
import hmac
import json
import os
import re
import signal
import socket
import sqlite3
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import Check  # noqa: E402

HERE = os.path.dirname(os.path.abspath(__file__))
CHAT = "contract:chat-main"


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


# Deadlines only end hangs: a member under a sanitizer on a loaded machine
# may take many times its quiet time.
def wait_for(condition, seconds=120):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.02)
    return condition()


def read(path):
    try:
        with open(path, encoding="utf-8", errors="replace") as f:
            return f.read()
    except OSError:
        return ""


def stored_rows(folder, peer_id):
    """The chat store of a peer, in the order of its rows."""
    with sqlite3.connect(os.path.join(folder, "chat_peer_%s.db" % peer_id)) as db:
        return db.execute("SELECT from_peer, timestamp, text FROM messages ORDER BY id").fetchall()


class Member:
    """One `morlac run member.prw` process of a network in `folder`."""

    def __init__(self, net, peer_id, port, bootstrap=None, key=None):
        self.net, self.id, self.port = net, peer_id, port
        env = dict(os.environ, ZELVO_PEER_ID=peer_id, ZELVO_LISTEN="127.0.0.1:%d" % port,
                   PEER_DIR=net.folder, ZELVO_DB=os.path.join(net.folder, "zelvo.db"))
        for name in ("ZELVO_BOOTSTRAP", "ZELVO_PEER_KEY"):
            env.pop(name, None)
        if bootstrap:
            env["ZELVO_BOOTSTRAP"] = "127.0.0.1:%d" % bootstrap.port
        if key:
            env["ZELVO_PEER_KEY"] = key
        net.runs += 1
        self.out_path = os.path.join(net.folder, "%s.%d.out" % (peer_id, net.runs))
        self.err_path = os.path.join(net.folder, "%s.%d.err" % (peer_id, net.runs))
        ready = os.path.join(net.folder, peer_id + ".ready")
        if os.path.exists(ready):
            os.unlink(ready)
        with open(self.out_path, "w") as out, open(self.err_path, "w") as err:
            self.process = subprocess.Popen([net.morlac, "run", os.path.join(HERE, "member.prw")],
                                            cwd=net.folder, env=env, stdout=out, stderr=err)
        self.ready = wait_for(lambda: os.path.exists(ready) or self.process.poll() is not None)
        self.said = 0

    def say(self, text):
        self.said += 1
        path = os.path.join(self.net.folder, "%s.say.%d" % (self.id, self.said))
        with open(path + ".tmp", "w") as f:
            f.write(text)
        os.rename(path + ".tmp", path)

    def state(self):
        return [line for line in read(os.path.join(self.net.folder, self.id + ".state")).split("\n") if line]

    def stderr(self):
        return read(self.err_path)

    def kill(self):
        self.process.send_signal(signal.SIGKILL)
        self.process.wait()


class Net:
    def __init__(self, morlac, folder):
        self.morlac, self.folder = morlac, folder
        self.runs = 0
        self.members = []

    def member(self, peer_id, bootstrap=None, key=None, port=None):
        m = Member(self, peer_id, port or free_port(), bootstrap, key)
        self.members.append(m)
        return m

    def stop(self):
        open(os.path.join(self.folder, "stop"), "w").close()
        for m in self.members:
            try:
                m.process.wait(timeout=30)
            except subprocess.TimeoutExpired:
                m.kill()


def converged(members, count):
    states = [m.state() for m in members]
    return all(len(s) == count for s in states) and all(sorted(s) == sorted(states[0]) for s in states)


def flood(s, target, datagram, reported, seconds=120):
    """Sends `datagram` from the socket `s` in bursts until `reported()`: the
    receiver reads at its own pace and what overflows its socket is lost as
    UDP loses it, so a burst sent at once may never reach the rate bound (nor
    a receiver that other work keeps from the processor for long)."""
    end = time.time() + seconds
    while time.time() < end:
        for _ in range(200):
            s.sendto(datagram, target)
        if reported():
            return True
        time.sleep(0.005)
    return reported()


def three_members_converge_and_one_catches_up(check, morlac, folder):
    net = Net(morlac, folder)
    try:
        a = net.member("A")
        b = net.member("B", bootstrap=a)
        c = net.member("C", bootstrap=b)
        check.expect("three members started", a.ready and b.ready and c.ready, c.stderr())
        for m in (a, b, c):
            m.say("hello from " + m.id)
        check.expect("three members converge after an update at each",
                     wait_for(lambda: converged([a, b, c], 3)), [m.state() for m in (a, b, c)])
        # A flood from one source is dropped and counted; A keeps serving.
        # (What the kernel drops while A's socket is full is lost as UDP
        # loses it: the next update waits for the flood's report.)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", 0))
            check.expect("the flood is reported",
                         flood(s, ("127.0.0.1", a.port), b"not a message", lambda: "over rate" in a.stderr()),
                         a.stderr())
        b.say("after the flood")
        check.expect("a member serves on after a flood", wait_for(lambda: converged([a, b, c], 4)))

        c.kill()
        a.say("while C was away")
        b.say("also while C was away")
        check.expect("the two left converge", wait_for(lambda: converged([a, b], 6)))
        check.equal("C's store holds what it had", len(stored_rows(folder, "C")), 4)
        restarted = net.member("C", bootstrap=b, port=c.port)
        check.expect("C restarts", restarted.ready, restarted.stderr())
        check.expect("the restarted member catches up through JOIN / STATE_SYNC",
                     wait_for(lambda: converged([a, b, restarted], 6)),
                     [m.state() for m in (a, b, restarted)])
        check.expect("it recovered its history from its chat store",
                     '[chat bridge] recovered 4 message(s) from "chat_peer_C.db"' in restarted.stderr(),
                     restarted.stderr())
    finally:
        net.stop()
    rows = {peer: sorted(stored_rows(folder, peer)) for peer in "ABC"}
    check.equal("the chat stores agree (A, B)", rows["A"], rows["B"])
    check.equal("the chat stores agree (A, C)", rows["A"], rows["C"])
    check.equal("every message is stored once", len(rows["A"]), 6)
    for m in net.members[:2] + net.members[3:]:
        check.equal("member %s ends cleanly" % m.id, m.process.returncode, 0)


def two_members_chat_in_order(check, morlac, folder):
    net = Net(morlac, folder)
    try:
        ana = net.member("ana")
        bia = net.member("bia", bootstrap=ana)
        turns = [(ana, "oi"), (bia, "oi, tudo bem?"), (ana, "tudo <e> & você?"), (bia, "ótimo"), (ana, "tchau")]
        for count, (speaker, text) in enumerate(turns, 1):
            speaker.say(text)
            check.expect("turn %d reaches both" % count,
                         wait_for(lambda: len(ana.state()) == count and len(bia.state()) == count))
    finally:
        net.stop()
    history = [(m.id, m.id + "-%d" % (i // 2 + 1), t) for i, (m, t) in enumerate(turns)]
    for m in (ana, bia):
        printed = [tuple(line.split("|")) for line in read(m.out_path).splitlines() if line]
        printed = [(f, ts, t) for f, t, ts in printed]
        check.equal("%s read the chat in order" % m.id, printed, history)
        check.equal("%s's chat store holds it in order" % m.id, stored_rows(folder, m.id), history)


def large_state_with_a_shared_key(check, morlac, folder):
    net = Net(morlac, folder)
    try:
        a = net.member("big-a", key="s3cret")
        b = net.member("big-b", bootstrap=a, key="s3cret")
        outsider = net.member("outsider", bootstrap=a, key="wrong")
        a.say("x" * 12000)
        for i in range(8):
            a.say(("line %d " % i) * 150)
        check.expect("a state over 4 KB reaches the other member whole",
                     wait_for(lambda: len(b.state()) == 9 and b.state() == a.state()),
                     (len(a.state()), len(b.state())))
        check.expect("the state is over 4 KB", len("\n".join(a.state())) > 4096)
        check.expect("a member with another key is left out",
                     wait_for(lambda: "bad signature" in a.stderr()), a.stderr())
        check.equal("it received nothing", outsider.state(), [])
    finally:
        net.stop()


def builtins_in_one_process(check, morlac, folder):
    port = 9000
    try:  # the defaults when the default port is free
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s:
            s.bind(("127.0.0.1", port))
        env_listen = None
    except OSError:
        port = free_port()
        env_listen = "127.0.0.1:%d" % port
    env = dict(os.environ, ZELVO_DB=os.path.join(folder, "zelvo.db"))
    for name in ("ZELVO_PEER_ID", "ZELVO_BOOTSTRAP", "ZELVO_PEER_KEY", "ZELVO_LISTEN"):
        env.pop(name, None)
    if env_listen:
        env["ZELVO_LISTEN"] = env_listen
    def run_builtins():
        return subprocess.run([morlac, "run", os.path.join(HERE, "builtins.prw")], cwd=folder, env=env,
                              capture_output=True, text=True, timeout=60)
    run = run_builtins()
    if not env_listen and "address already in use" in run.stderr:
        # Another run (another tree's tests) took the default port after the
        # look above: this run takes a port of its own.
        env["ZELVO_LISTEN"] = "127.0.0.1:%d" % free_port()
        run = run_builtins()
    check.equal("builtins exit status", run.returncode, 0)
    check.equal("builtins output", run.stdout.splitlines(), [
        "A 0",
        ".T.",
        "1: ana/oi/1",
        "1: ana/oi/1",
        "5: ana/oi/1 ana/oi/2 bia/x/3 caio/y/4 dani/z/5",
        "1: fabio/g/7",
        "peer-1 .T.",
        "ana oi 1",
    ])
    check.equal("builtins stderr", run.stderr, "")
    check.equal("the chat store of peer-1", stored_rows(folder, "peer-1"),
                [("ana", "1", "oi"), ("ana", "2", "oi"), ("bia", "3", "x"), ("caio", "4", "y"), ("dani", "5", "z")])


def failing_builtins(check, morlac, folder):
    def run(source, env_extra):
        path = os.path.join(folder, "failing.prw")
        with open(path, "w") as f:
            f.write(source)
        env = dict(os.environ, ZELVO_DB=os.path.join(folder, "zelvo.db"), ZELVO_PEER_ID="f")
        env.update(env_extra)
        return subprocess.run([morlac, "run", path], cwd=folder, env=env, capture_output=True, text=True,
                              timeout=60)

    free = {"ZELVO_LISTEN": "127.0.0.1:0"}
    result = run('PeerAPI_Update("k", {}, "Nil")\n', free)
    check.equal("unknown merge op", (result.returncode, result.stderr.strip()),
                (1, 'Error: PeerAPI_Update: chat bridge: unknown merge op "Nil"'))
    # The program's own cycle outlives it: reference counts cannot free it,
    # which a leak checker would report at exit.
    result = run('Local a := {}\nAAdd(a, a)\nPeerAPI_Update("k", a, "ChatContractMerge")\n',
                 dict(free, ASAN_OPTIONS="detect_leaks=0"))
    check.equal("a value without JSON form", (result.returncode, result.stderr.strip()),
                (1, "Error: PeerAPI_Update: encode update: value contains itself"))
    result = run('ConOut(PeerAPI_Get("k"))\n', {"ZELVO_LISTEN": "127.0.0.1"})
    check.equal("an address that does not resolve", result.stderr.strip(),
                'Error: PeerAPI_Get: chat bridge: resolve ZELVO_LISTEN "127.0.0.1": '
                "address 127.0.0.1: missing port in address")
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
        taken.bind(("127.0.0.1", 0))
        address = "127.0.0.1:%d" % taken.getsockname()[1]
        for call, prefix in (('Router_FindNextHop("k")', "Router_FindNextHop"),
                             ('PeerAPI_Subscribe("k")', "PeerAPI_Subscribe")):
            result = run("ConOut(%s)\n" % call, {"ZELVO_LISTEN": address})
            check.equal("%s on a port in use" % prefix, result.stderr.strip(),
                        'Error: %s: chat bridge: bind transport on "%s": listen failed: listen udp %s: '
                        "bind: address already in use" % (prefix, address, address))


LOG = re.compile(r"^\d{4}/\d\d/\d\d \d\d:\d\d:\d\d (.*)$")


class PeerCommand:
    def __init__(self, morlac, folder, args, key=None):
        env = dict(os.environ)
        env.pop("ZELVO_PEER_KEY", None)
        if key:
            env["ZELVO_PEER_KEY"] = key
        self.err_path = os.path.join(folder, "peer-%d.err" % time.monotonic_ns())
        with open(self.err_path, "w") as err:
            self.process = subprocess.Popen([morlac, "peer"] + args, stdout=subprocess.DEVNULL, stderr=err,
                                            env=env, cwd=folder)

    def messages(self):
        """The log's messages, each line checked for its time stamp."""
        lines = read(self.err_path).splitlines()
        return [LOG.match(line).group(1) if LOG.match(line) else "BAD LINE " + line for line in lines]

    def stop(self):
        self.process.terminate()
        self.process.wait(timeout=30)


def signed(message, key):
    fields = [message.get("type", ""), base64_decode(message.get("data")), message.get("id", ""),
              message.get("key", ""), message.get("from", "")]
    data = b"".join(b"%d:" % len(f.encode() if isinstance(f, str) else f) +
                    (f.encode() if isinstance(f, str) else f) for f in fields)
    message = dict(message, hmac=hmac.new(key.encode(), data, hashlib.sha256).hexdigest())
    return json.dumps(message).encode()


def base64_decode(text):
    import base64
    return base64.b64decode(text) if text else b""


def peer_command(check, morlac, folder):
    def status(args):
        r = subprocess.run([morlac, "peer"] + args, capture_output=True, text=True, timeout=30, cwd=folder)
        return r.returncode, r.stderr

    code, err = status(["-bogus"])
    check.equal("an unknown flag", code, 2)
    check.expect("an unknown flag prints the usage",
                 err.startswith("flag provided but not defined: -bogus\nUsage of peer:\n"), err)
    check.equal("a flag without its value", status(["-listen"])[0], 2)
    code, err = status(["-help"])
    check.equal("-help", (code, err.splitlines()[0]), (0, "Usage of peer:"))
    code, err = status(["-listen", "no-such-host.invalid:9"])
    check.equal("an address that does not resolve", code, 1)
    check.expect("is logged", LOG.match(err) and "resolve listen: lookup no-such-host.invalid" in err, err)
    with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as taken:
        taken.bind(("127.0.0.1", 0))
        address = "127.0.0.1:%d" % taken.getsockname()[1]
        code, err = status(["-listen", address])
        check.equal("a port in use", code, 1)
        check.expect("is logged", LOG.match(err) and
                     err.strip().endswith("transport: listen failed: listen udp %s: bind: address already in use"
                                          % address), err)

    key = "k3y"
    port = free_port()
    peer = PeerCommand(morlac, folder, ["--listen=127.0.0.1:%d" % port, "-bootstrap", "127.0.0.1:1"], key=key)
    try:
        check.expect("the peer logs where it listens",
                     wait_for(lambda: peer.messages()[:1] == ["Peer my-peer listening on 127.0.0.1:%d" % port]),
                     peer.messages())

        def counted():
            totals = {}
            for line in peer.messages():
                m = re.match(r"dropped (\d+) datagram\(s\): (.*)$", line)
                if m:
                    for part in m.group(2).split(", "):
                        n, reason = part.split(" ", 1)
                        totals[reason] = totals.get(reason, 0) + int(n)
            return totals

        target = ("127.0.0.1", port)
        with socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as s, \
                socket.socket(socket.AF_INET, socket.SOCK_DGRAM) as other:
            s.bind(("127.0.0.1", 0))
            other.bind(("127.0.0.1", 0))
            me = "127.0.0.1:%d" % s.getsockname()[1]
            good = signed({"type": "UPDATE", "data": "YWJj", "key": "k", "from": me}, key)
            bad = [
                b"\x00garbage",
                good[:len(good) // 2],
                b" " * 4000 + good,
                signed({"type": "UPDATE", "data": None, "from": "127.0.0.1:1"}, key),
                json.dumps({"type": "UPDATE", "data": None, "from": me}).encode(),
                signed({"type": "UPDATE", "data": None, "from": me}, "another key"),
                signed({"type": "JOIN\nforged line", "data": None, "from": me}, key)[:-2] + b"!}",
            ]
            for datagram in bad:
                s.sendto(datagram, target)
            s.sendto(good, target)
            s.sendto(signed({"type": "JOIN\n2020/01/01 00:00:00 forged", "data": None, "from": me}, key), target)
            check.expect("good messages are received after bad ones",
                         wait_for(lambda: peer.messages().count("Received: UPDATE") == 1), peer.messages())
            check.expect("a received type cannot forge log lines",
                         wait_for(lambda: "Received: JOIN\\x0a2020/01/01 00:00:00 forged" in peer.messages()),
                         peer.messages())
            check.expect("a flood is dropped over the rate",
                         flood(s, target, b"x", lambda: counted().get("over rate", 0) > 0), counted())
            # Sent until it arrives: the kernel drops what comes while the
            # socket is full of the flood.
            other_me = "127.0.0.1:%d" % other.getsockname()[1]
            state_sync = signed({"type": "STATE_SYNC", "data": None, "from": other_me}, key)

            def served():
                if "Received: STATE_SYNC" in peer.messages():
                    return True
                other.sendto(state_sync, target)
                time.sleep(0.2)
                return False

            check.expect("another source is served after a flood", wait_for(served), peer.messages())

        check.expect("the drops are counted", wait_for(lambda: counted().get("over rate", 0) > 0 and
                                                       counted().get("bad signature") == 2), counted())
        totals = counted()
        check.equal("one too long", totals.get("too long"), 1)
        check.equal("one wrong sender", totals.get("wrong sender"), 1)
        check.expect("garbage and halves are malformed", totals.get("malformed", 0) >= 3, totals)
        check.equal("nothing else was received",
                    sorted(set(m for m in peer.messages() if m.startswith("Received"))),
                    ["Received: JOIN\\x0a2020/01/01 00:00:00 forged", "Received: STATE_SYNC", "Received: UPDATE"])
    finally:
        peer.stop()

    # A chat bridge's JOIN reaches a bare peer.
    port = free_port()
    peer = PeerCommand(morlac, folder, ["-listen", "127.0.0.1:%d" % port])
    try:
        wait_for(lambda: peer.messages())
        path = os.path.join(folder, "join.prw")
        with open(path, "w") as f:
            f.write('PeerAPI_Get("k")\nSleep(100)\n')
        env = dict(os.environ, ZELVO_LISTEN="127.0.0.1:0", ZELVO_BOOTSTRAP="127.0.0.1:%d" % port,
                   ZELVO_PEER_ID="joiner", ZELVO_DB=os.path.join(folder, "zelvo.db"))
        env.pop("ZELVO_PEER_KEY", None)
        subprocess.run([morlac, "run", path], cwd=folder, env=env, timeout=60)
        check.expect("a bridge's JOIN reaches a bare peer",
                     wait_for(lambda: "Received: JOIN" in peer.messages()), peer.messages())
    finally:
        peer.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    opts = parser.parse_args()
    morlac = os.path.abspath(opts.morlac)
    check = Check()
    for case in (builtins_in_one_process, failing_builtins, peer_command, two_members_chat_in_order,
                 three_members_converge_and_one_catches_up, large_state_with_a_shared_key):
        with tempfile.TemporaryDirectory(prefix="morlac-peer-") as folder:
            try:
                case(check, morlac, folder)
            except Exception as error:  # a broken case must not hide the others
                check.expect(case.__name__, False, repr(error))
    return check.report()


if __name__ == "__main__":
    sys.exit(main())
