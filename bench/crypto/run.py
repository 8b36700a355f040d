#!/usr/bin/env python3
"""Sets the crypto built-ins beside openssl's own figures.

SHA-256 and AES-CBC (128-bit key encrypt and decrypt, 256-bit key encrypt)
over one text of --megabytes MiB, timed inside bench/crypto/crypto.prw (best of
--rounds, and best of --repeat runs), against `openssl speed -evp ... -bytes N` for the same size; and
PRIVSIGNRSA's RSA-2048 signatures per second against `openssl speed rsa2048`
(one key, kept). build/bench/crypto/crypto_floor gives the floors of what a
built-in must do at the least: AES-128-CBC into a fresh buffer each time (a
built-in answers a new string), and a signature that reads the PEM key file
and the key each time.
"""
import argparse
import os
import re
import subprocess
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))


def openssl_speed(args):
    out = subprocess.run(["openssl", "speed", *args], capture_output=True, text=True, check=True).stdout
    return out


def evp_rate(algorithm, size, seconds, decrypt=False):
    """MB/s (10^6 bytes) that openssl speed reports for one buffer size."""
    args = ["-evp", algorithm, "-bytes", str(size), "-seconds", str(seconds)]
    if decrypt:
        args.insert(0, "-decrypt")
    out = openssl_speed(args)
    line = [l for l in out.splitlines() if re.match(r"^\S+\s+[\d.]+k$", l.strip())][-1]
    return float(line.split()[-1].rstrip("k")) / 1000.0


def rsa_rate(seconds):
    out = openssl_speed(["-seconds", str(seconds), "rsa2048"])
    line = [l for l in out.splitlines() if l.startswith("rsa 2048 bits")][-1]
    return float(line.split()[-2])


def main():
    root = os.path.dirname(os.path.dirname(HERE))
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", default=os.path.join(root, "build", "src", "cli", "morlac"))
    parser.add_argument("--floor", default=os.path.join(root, "build", "bench", "crypto", "crypto_floor"))
    parser.add_argument("--megabytes", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--signatures", type=int, default=2000)
    parser.add_argument("--seconds", type=int, default=3)
    parser.add_argument("--repeat", type=int, default=3)
    opts = parser.parse_args()
    size = opts.megabytes << 20

    best = {}

    def keep(name, rate):
        best[name] = max(best.get(name, 0.0), rate)

    with tempfile.TemporaryDirectory(prefix="morlac-crypto-bench-") as tmp:
        key = os.path.join(tmp, "key.pem")
        subprocess.run(["openssl", "genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048",
                        "-out", key], check=True, capture_output=True)
        env = dict(os.environ, BENCH_BYTES=str(size), BENCH_ROUNDS=str(opts.rounds), BENCH_KEY=key,
                   BENCH_SIGNATURES=str(opts.signatures))
        # Each figure is the best of --repeat sets taken in turn, so a busy
        # spell of the machine does not land on one side only.
        for _ in range(opts.repeat):
            run = subprocess.run([opts.morlac, "run", os.path.join(HERE, "crypto.prw")], env=env,
                                 capture_output=True, text=True)
            if run.returncode != 0 or "round trip failed" in run.stdout:
                print(run.stdout + run.stderr)
                return 1
            for line in run.stdout.splitlines():
                parts = line.split()
                if len(parts) >= 2 and parts[0] != "bytes":
                    keep("morlac " + parts[0], float(parts[1]))
            if os.path.exists(opts.floor):
                out = subprocess.run([opts.floor, "rsa", key, str(opts.signatures)], capture_output=True,
                                     text=True, check=True).stdout
                keep("floor rsa2048-sign", float(out.split()[0]))
                out = subprocess.run([opts.floor, "aes", str(size), str(opts.rounds)], capture_output=True,
                                     text=True, check=True).stdout
                encrypt, decrypt = (float(x) for x in out.split())
                keep("floor aes-128-cbc-encrypt", encrypt)
                keep("floor aes-128-cbc-decrypt", decrypt)
            keep("openssl sha256", evp_rate("sha256", size, opts.seconds))
            keep("openssl aes-128-cbc-encrypt", evp_rate("aes-128-cbc", size, opts.seconds))
            keep("openssl aes-128-cbc-decrypt", evp_rate("aes-128-cbc", size, opts.seconds, decrypt=True))
            keep("openssl aes-256-cbc-encrypt", evp_rate("aes-256-cbc", size, opts.seconds))
            keep("openssl rsa2048-sign", rsa_rate(opts.seconds))

    names = [("SHA-256", "sha256"), ("AES-128-CBC encrypt", "aes-128-cbc-encrypt"),
             ("AES-128-CBC decrypt", "aes-128-cbc-decrypt"), ("AES-256-CBC encrypt", "aes-256-cbc-encrypt")]
    print("%d MiB text (%d bytes); MB/s; the floor writes into a fresh buffer each time" % (opts.megabytes, size))
    print("%-22s %9s %9s %7s %9s %7s" % ("", "morlac", "openssl", "ratio", "floor", "ratio"))
    for title, name in names:
        ours, theirs, floor = best["morlac " + name], best["openssl " + name], best.get("floor " + name)
        extra = ("%9.1f %7.2f" % (floor, ours / floor)) if floor else ""
        print("%-22s %9.1f %9.1f %7.2f %s" % (title, ours, theirs, ours / theirs, extra))
    ours, speed = best["morlac rsa2048-sign"], best["openssl rsa2048-sign"]
    print("RSA-2048 sign/s: morlac %.1f, openssl speed %.1f (ratio %.2f)" % (ours, speed, ours / speed))
    if "floor rsa2048-sign" in best:
        floor = best["floor rsa2048-sign"]
        print("  per-call floor (read the PEM file and the key each time): %.1f (ratio %.2f)" % (floor, ours / floor))
    return 0


if __name__ == "__main__":
    sys.exit(main())
