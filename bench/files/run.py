#!/usr/bin/env python3
"""File benchmarks beside the system's own tools, on the same data in a
temporary folder (best of --repeat wall-clock runs, start-up included):

- GZCOMPRESS of a 100 MB file against `gzip -6`;
- FUNZIP of a ZIP archive holding 100 MB (made by `zip -6`) against `unzip`;
- DIRECTORY of a folder of 10,000 files against `ls -l` (which also reads
  every entry's details and sorts by name).

  python3 bench/files/run.py --morlac build/src/cli/morlac
"""
import argparse
import os
import random
import shutil
import subprocess
import sys
import tempfile
import time


def make_data(path, size):
    """Text-like data (words from a fixed vocabulary, numbers, line ends)
    with a stretch of random bytes every megabyte: about 3:1 under gzip."""
    rng = random.Random(22)
    words = ["".join(rng.choice("abcdefghijklmnopqrstuvwxyz") for _ in range(rng.randint(2, 10)))
             for _ in range(5000)]
    with open(path, "wb") as f:
        written = 0
        while written < size:
            block = bytearray()
            while len(block) < (1 << 20):
                block += (" ".join(rng.choice(words) for _ in range(12)) + " %d\n" % rng.randint(0, 10**9)).encode()
            block += rng.randbytes(16384)
            f.write(block)
            written += len(block)


def best(command, repeat, cwd, before=None):
    times = []
    for _ in range(repeat):
        if before:
            before()
        start = time.perf_counter()
        subprocess.run(command, cwd=cwd, check=True, capture_output=True)
        times.append(time.perf_counter() - start)
    return min(times)


def program(folder, name, body):
    path = os.path.join(folder, name)
    with open(path, "w") as f:
        f.write(body)
    return path


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--repeat", type=int, default=3)
    parser.add_argument("--megabytes", type=int, default=100)
    args = parser.parse_args()
    morlac = os.path.abspath(args.morlac)
    rows = []
    with tempfile.TemporaryDirectory(prefix="morlac-bench-") as tmp:
        data = os.path.join(tmp, "data.txt")
        make_data(data, args.megabytes << 20)
        size_mb = os.path.getsize(data) / (1 << 20)

        gz = program(tmp, "gz.prw", 'ConOut(GzCompress("data.txt", "ours.gz"))\n')
        ours = best([morlac, "run", gz], args.repeat, tmp)
        peer = best(["sh", "-c", "gzip -6 -c data.txt > peer.gz"], args.repeat, tmp)
        ratio = os.path.getsize(os.path.join(tmp, "ours.gz")) / os.path.getsize(os.path.join(tmp, "peer.gz"))
        rows.append(("GZCOMPRESS %.0f MB vs gzip -6" % size_mb, ours, peer))

        subprocess.run(["zip", "-q", "-6", "data.zip", "data.txt"], cwd=tmp, check=True)
        uz = program(tmp, "uz.prw", 'ConOut(FUnzip("data.zip", "ours"))\n')
        clean = lambda: [shutil.rmtree(os.path.join(tmp, d), ignore_errors=True) for d in ("ours", "peer")]
        ours_unzip = best([morlac, "run", uz], args.repeat, tmp, clean)
        peer_unzip = best(["unzip", "-q", "-o", "data.zip", "-d", "peer"], args.repeat, tmp, clean)
        rows.append(("FUNZIP %.0f MB vs unzip" % size_mb, ours_unzip, peer_unzip))

        many = os.path.join(tmp, "many")
        os.makedirs(many)
        for i in range(10000):
            open(os.path.join(many, "file%05d.txt" % i), "w").close()
        loops = 20
        ls_body = 'Local i, n := 0\nFor i := 1 To %d\n    n += Len(Directory("many/*.*"))\nNext\nConOut(n)\n' % loops
        listing = program(tmp, "dir.prw", ls_body)
        ours_dir = best([morlac, "run", listing], args.repeat, tmp)
        peer_dir = best(["sh", "-c", "for i in $(seq %d); do ls -l many > /dev/null; done" % loops],
                        args.repeat, tmp)
        rows.append(("DIRECTORY of 10,000 files x%d vs ls -l" % loops, ours_dir, peer_dir))

    print("%-42s %9s %9s %7s" % ("benchmark", "morlac s", "peer s", "ratio"))
    for name, x, y in rows:
        print("%-42s %9.3f %9.3f %7.2f" % (name, x, y, x / y))
    print("gzip output size, morlac / gzip -6: %.4f" % ratio)
    return 0


if __name__ == "__main__":
    sys.exit(main())
