#!/usr/bin/env python3
"""The network clients beside their peers.

HTTP: --count sequential GETs of a 13-byte body from a loopback server
(build/bench/net/http_floor serve), made by FWHTTPGET and by HTTPGET in
bench/net/http.prw (timed inside the program), against the same loop written
straight on libcurl (http_floor get: a fresh handle per request, as each
built-in makes a fresh client; and, for reference, one kept handle that
reuses its connection). Best of --repeat runs of each, taken in turn.

SFTP: one download of a --megabytes MB file with SFTPDWLD2 (bench/net/sftp.prw)
against `sftp -b` fetching the same file with the same key, each timed as a
whole process (start-up and handshake included), best of --repeat. The
server is OpenSSH's sshd started the way tests/net/sftp_test.py starts it.
"""
import argparse
import filecmp
import os
import resource
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(os.path.dirname(HERE))
sys.path.insert(0, os.path.join(ROOT, "tests", "net"))

from net_harness import free_port, wait_for_port  # noqa: E402


def timed(args, env=None):
    """Runs a process; answers its output and the CPU seconds it used."""
    before = resource.getrusage(resource.RUSAGE_CHILDREN)
    run = subprocess.run(args, env=env, capture_output=True, text=True, check=True)
    after = resource.getrusage(resource.RUSAGE_CHILDREN)
    return run.stdout, (after.ru_utime - before.ru_utime) + (after.ru_stime - before.ru_stime)


def http(opts):
    port = free_port()
    server = subprocess.Popen([opts.floor, "serve", str(port)], stdout=subprocess.PIPE)
    try:
        server.stdout.readline()
        url = "http://127.0.0.1:%d/small" % port
        wall, cpu = {}, {}

        def keep(name, seconds, used):
            wall[name] = min(wall.get(name, 1e9), seconds)
            cpu[name] = min(cpu.get(name, 1e9), used)

        # Each figure is the best of --repeat runs taken in turn, so a busy
        # spell of the machine does not land on one side only.
        for _ in range(opts.repeat):
            for loop in ("fwhttpget", "httpget"):
                env = dict(os.environ, BENCH_URL=url, BENCH_COUNT=str(opts.count), BENCH_LOOP=loop)
                out, used = timed([opts.morlac, "run", os.path.join(HERE, "http.prw")], env)
                if "failed" in out:
                    raise RuntimeError(out)
                keep(loop, float(out) / 1000, used)
            for mode in ("fresh", "keep"):
                out, used = timed([opts.floor, "get", url, str(opts.count)] + (["keep"] if mode == "keep" else []))
                keep("libcurl " + mode, float(out), used)
        print("%d sequential GETs of 13 bytes, best of %d (CPU: the whole process, start-up included):"
              % (opts.count, opts.repeat))
        for name in ("fwhttpget", "httpget", "libcurl fresh", "libcurl keep"):
            print("  %-14s %7.3f s  %6.0f req/s  floor/this %.2f   CPU %6.3f s  floor/this %.2f"
                  % (name, wall[name], opts.count / wall[name], wall["libcurl fresh"] / wall[name], cpu[name],
                     cpu["libcurl fresh"] / cpu[name]))
    finally:
        server.terminate()


def sftp(opts):
    from sftp_test import USER, Sshd  # noqa: E402
    with tempfile.TemporaryDirectory(prefix="morlac-sftp-bench-") as folder:
        d = Sshd(folder)
        try:
            remote = d.put("big.bin", os.urandom(opts.megabytes * 1000 * 1000))
            key = os.path.join(folder, "client_key")
            with open(key, "wb") as f:
                f.write(open(d.path("user_key"), "rb").read())
            os.chmod(key, 0o600)
            mine, theirs = os.path.join(folder, "morlac.bin"), os.path.join(folder, "sftp.bin")
            env = dict(os.environ, ZELVO_SFTP_KNOWN_HOSTS=d.known_hosts, ZELVO_SFTP_PRIVATE_KEY=key,
                       BENCH_LOCAL=mine, BENCH_REMOTE=remote, BENCH_HOST=d.address, BENCH_USER=USER)
            batch = os.path.join(folder, "batch")
            with open(batch, "w") as f:
                f.write("get %s %s\n" % (remote, theirs))
            peer = ["sftp", "-q", "-b", batch, "-i", key, "-P", str(d.port), "-o", "UserKnownHostsFile=" + d.known_hosts,
                    "-o", "IdentitiesOnly=yes", "%s@127.0.0.1" % USER]
            best = {"morlac": 1e9, "sftp": 1e9}
            for _ in range(opts.repeat):
                start = time.perf_counter()
                run = subprocess.run([opts.morlac, "run", os.path.join(HERE, "sftp.prw")], env=env,
                                     capture_output=True, text=True, check=True)
                best["morlac"] = min(best["morlac"], time.perf_counter() - start)
                if run.stdout.split() != ["status", "0"]:
                    raise RuntimeError(run.stdout + run.stderr)
                start = time.perf_counter()
                subprocess.run(peer, check=True, capture_output=True)
                best["sftp"] = min(best["sftp"], time.perf_counter() - start)
            if not filecmp.cmp(mine, remote, shallow=False) or not filecmp.cmp(theirs, remote, shallow=False):
                raise RuntimeError("a download differs from the file")
            print("one SFTP download of %d MB, best of %d:" % (opts.megabytes, opts.repeat))
            for name in ("morlac", "sftp"):
                print("  %-7s %6.3f s  %6.1f MB/s  sftp/this %.2f" % (name, best[name], opts.megabytes / best[name],
                                                                     best["sftp"] / best[name]))
        finally:
            d.stop()


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", default=os.path.join(ROOT, "build", "src", "cli", "morlac"))
    parser.add_argument("--floor", default=os.path.join(ROOT, "build", "bench", "net", "http_floor"))
    parser.add_argument("--count", type=int, default=1000)
    parser.add_argument("--megabytes", type=int, default=100)
    parser.add_argument("--repeat", type=int, default=5)
    parser.add_argument("--only", choices=("http", "sftp"))
    opts = parser.parse_args()
    if opts.only != "sftp":
        http(opts)
    if opts.only != "http":
        sftp(opts)
    return 0


if __name__ == "__main__":
    sys.exit(main())
