#!/usr/bin/env python3
"""Files and archives against the system's own tools and the file system:

- what morlac packs is listed and verified by unzip -t, gzip -t, GNU tar and
  bsdtar, and the unpacked bytes are the originals;
- archives made by Debian's zip, gzip and tar (and Python's zipfile for the
  unsafe names) are read and unpacked by morlac;
- extraction refuses names that leave the destination and paths through a
  symbolic link planted inside it, and a bomb stops at the size limit with
  no partial file left;
- MZP archives have the system's layout, byte for byte;
- copies keep modification times, DIRECTORY sorts by time, CHMOD sets the
  bits, and the log file and web folder in the shared temporary folder are
  private and never followed through a link.

Skipped (exit status 77) when one of the tools is missing."""
import argparse
import gzip
import io
import os
import shutil
import stat
import struct
import subprocess
import sys
import tarfile
import tempfile
import zipfile
import zlib

TOOLS = ["zip", "unzip", "gzip", "tar", "bsdtar"]


class Check:
    def __init__(self):
        self.failures = []
        self.passed = 0

    def equal(self, what, got, want):
        if got == want:
            self.passed += 1
        else:
            self.failures.append(f"{what}: got {got!r}, want {want!r}")


def run_program(morlac, folder, body, env=None):
    """Runs a program whose variable cDir holds the work folder; answers
    its output lines."""
    source = os.path.join(folder, "prog.prw")
    with open(source, "w") as f:
        f.write('Local cDir := "%s"\n%s\n' % (folder, body))
    full_env = dict(os.environ)
    full_env["ZELVO_DB"] = os.path.join(folder, "zelvo.db")
    full_env.update(env or {})
    proc = subprocess.run([morlac, "run", source], capture_output=True, text=True, env=full_env, cwd=folder,
                          timeout=300)
    if proc.returncode != 0:
        raise RuntimeError("morlac failed: " + proc.stderr)
    return proc.stdout.splitlines()


def tool(args, cwd):
    return subprocess.run(args, capture_output=True, cwd=cwd)


def make_tree(root):
    os.makedirs(os.path.join(root, "data", "sub"), exist_ok=True)
    files = {
        "data/text.txt": b"hello\r\nworld\n",
        "data/sub/random.bin": os.urandom(300_000),
        "data/sub/zeros.bin": bytes(200_000),
        "data/" + "long_" * 25 + ".txt": b"a name longer than 100 bytes",
        "data/ação.txt": "acentuação".encode(),
    }
    for name, data in files.items():
        with open(os.path.join(root, name), "wb") as f:
            f.write(data)
    return files


def same_tree(check, what, root, files):
    for name, data in files.items():
        path = os.path.join(root, name)
        got = open(path, "rb").read() if os.path.exists(path) else None
        check.equal(f"{what}: {name}", got == data, True)


def morlac_packs(check, morlac, work):
    files = make_tree(work)
    out = run_program(morlac, work, """
ConOut(FZip(cDir + "/m.zip", {cDir + "/data"}, cDir))
ConOut(GzCompress(cDir + "/data/sub/random.bin", cDir + "/m.gz"))
ConOut(TarCompress({"data"}, cDir + "/m.tar"))
""")
    check.equal("morlac packs", out, ["0", ".T.", cDir_tar(work)])
    check.equal("unzip -t", tool(["unzip", "-t", "m.zip"], work).returncode, 0)
    check.equal("gzip -t", tool(["gzip", "-t", "m.gz"], work).returncode, 0)
    check.equal("gzip -dc", tool(["gzip", "-dc", "m.gz"], work).stdout, files["data/sub/random.bin"])
    listed = tool(["tar", "tf", "m.tar"], work).stdout.decode().splitlines()
    check.equal("GNU tar lists", sorted(listed), sorted(["data/", "data/sub/"] + list(files)))
    check.equal("bsdtar lists", tool(["bsdtar", "tf", "m.tar"], work).returncode, 0)
    check.equal("bsdtar reads the zip", tool(["bsdtar", "tf", "m.zip"], work).returncode, 0)
    for name, args in [("unzip", ["unzip", "-q", "../m.zip"]), ("tar", ["tar", "xf", "../m.tar"]),
                       ("bsdtar", ["bsdtar", "xf", "../m.tar"])]:
        dest = os.path.join(work, "by_" + name)
        os.makedirs(dest)
        check.equal(f"{name} unpacks", tool(args, dest).returncode, 0)
        same_tree(check, f"{name} unpacked", dest, files)


def cDir_tar(work):
    return os.path.join(work, "m.tar")


def tools_pack(check, morlac, work):
    files = make_tree(work)
    tool(["zip", "-q", "-r", "t.zip", "data"], work)
    tool(["tar", "cf", "t.tar", "data"], work)
    tool(["bsdtar", "--format", "zip", "-cf", "b.zip", "data"], work)
    with open(os.path.join(work, "data/sub/random.bin"), "rb") as f:
        random = f.read()
    # Two gzip members one after the other, the first naming its file.
    with open(os.path.join(work, "two.gz"), "wb") as f:
        f.write(gzip.compress(random[:1000]))
        f.write(gzip.compress(random[1000:]))
    shutil.copy(os.path.join(work, "data/text.txt"), os.path.join(work, "named.txt"))
    tool(["gzip", "-k", "-N", "named.txt"], work)
    os.rename(os.path.join(work, "named.txt.gz"), os.path.join(work, "renamed.gz"))
    out = run_program(morlac, work, """
ConOut(FUnzip(cDir + "/t.zip", cDir + "/from_zip"))
ConOut(FUnzip(cDir + "/b.zip", cDir + "/from_bsdtar"))
ConOut(TarDecomp(cDir + "/t.tar", cDir + "/from_tar"))
ConOut(GzDecomp(cDir + "/two.gz", cDir + "/gz"))
ConOut(GzDecomp(cDir + "/renamed.gz", cDir + "/gz"))
ConOut(Len(FListZip(cDir + "/t.zip")))
""")
    check.equal("morlac unpacks", out, ["0", "0", ".T.", ".T.", ".T.", str(len(files) + 2)])
    same_tree(check, "zip archive", os.path.join(work, "from_zip"), files)
    same_tree(check, "bsdtar zip archive", os.path.join(work, "from_bsdtar"), files)
    same_tree(check, "tar archive", os.path.join(work, "from_tar"), files)
    check.equal("gzip members", open(os.path.join(work, "gz/two"), "rb").read(), random)
    check.equal("gzip stored name", open(os.path.join(work, "gz/named.txt"), "rb").read(), files["data/text.txt"])


def unsafe_names(check, morlac, work):
    outside = os.path.join(work, "outside")
    os.makedirs(outside)
    with zipfile.ZipFile(os.path.join(work, "slip.zip"), "w") as z:
        for name in ["../x.txt", "/etc/y", "a/../../z", "..\\w.txt", "link/through.txt", "ok.txt", "sub\\in.txt"]:
            z.writestr(name, "data of " + name)
    with tarfile.open(os.path.join(work, "slip.tar"), "w") as t:
        for name in ["../x.txt", "/etc/y", "link/through.txt", "ok.txt"]:
            info = tarfile.TarInfo(name)
            data = ("data of " + name).encode()
            info.size = len(data)
            t.addfile(info, io.BytesIO(data))
        info = tarfile.TarInfo("symlink")
        info.type = tarfile.SYMTYPE
        info.linkname = outside
        t.addfile(info)
    for dest in ["zd", "td"]:
        os.makedirs(os.path.join(work, dest))
        os.symlink(outside, os.path.join(work, dest, "link"))
    out = run_program(morlac, work, """
Local a := FListZip(cDir + "/slip.zip"), i
For i := 1 To Len(a)
    ConOut(a[i][1])
Next
ConOut(FUnzip(cDir + "/slip.zip", cDir + "/zd"))
ConOut(TarDecomp(cDir + "/slip.tar", cDir + "/td"))
""")
    check.equal("FLISTZIP keeps unsafe names", out,
                ["../x.txt", "/etc/y", "a/../../z", "..\\w.txt", "link/through.txt", "ok.txt", "sub\\in.txt", "0",
                 ".T."])
    check.equal("nothing written outside", os.listdir(outside), [])
    check.equal("nothing above the destination", sorted(os.listdir(work)).count("x.txt") + os.path.exists(
        os.path.join(work, "z")) + os.path.exists(os.path.join(work, "w.txt")), 0)
    for dest in ["zd", "td"]:
        check.equal(f"{dest}: absolute name made relative",
                    open(os.path.join(work, dest, "etc/y")).read(), "data of /etc/y")
        check.equal(f"{dest}: safe entry", open(os.path.join(work, dest, "ok.txt")).read(), "data of ok.txt")
    check.equal("tar link entry not made", os.path.lexists(os.path.join(work, "td", "symlink")), False)
    check.equal("a backslash separates on the way out", open(os.path.join(work, "zd", "sub", "in.txt")).read(),
                "data of sub\\in.txt")


def stored_zip_names(check, morlac, work):
    """FLISTZIP answers the central directory's names byte for byte, also
    when the directory is found through the ZIP64 records (Python's zipfile
    writes them, and the ZIP64 extra fields, when its limits are lowered)
    and when data stands in front of the archive."""
    names = ["one\\a.txt", "two\\b.txt", "d\\", "three\\c.txt"]

    def write(path):
        with zipfile.ZipFile(path, "w") as z:
            for i, name in enumerate(names):
                z.writestr(name, "" if name.endswith("\\") else "content %d " % i * (i + 1))

    write(os.path.join(work, "plain.zip"))
    limits = zipfile.ZIP_FILECOUNT_LIMIT, zipfile.ZIP64_LIMIT
    zipfile.ZIP_FILECOUNT_LIMIT, zipfile.ZIP64_LIMIT = 1, 16
    try:
        write(os.path.join(work, "z64.zip"))
    finally:
        zipfile.ZIP_FILECOUNT_LIMIT, zipfile.ZIP64_LIMIT = limits
    with open(os.path.join(work, "sfx.zip"), "wb") as f:
        f.write(b"#!/bin/sh\nexit 0\n" + open(os.path.join(work, "plain.zip"), "rb").read())
    check.equal("zip64 records written", open(os.path.join(work, "z64.zip"), "rb").read().count(b"PK\x06\x06"), 1)
    out = run_program(morlac, work, """
Local aFiles := {"plain.zip", "z64.zip", "sfx.zip"}, a, i, j
For j := 1 To Len(aFiles)
    a := FListZip(cDir + "/" + aFiles[j])
    For i := 1 To Len(a)
        ConOut(aFiles[j], a[i][1], a[i][2])
    Next
Next
""")
    want = []
    for archive in ["plain.zip", "z64.zip", "sfx.zip"]:
        want += ["%s %s %d" % (archive, name, 0 if name.endswith("\\") else 10 * (i + 1))
                 for i, name in enumerate(names)]
    check.equal("names as stored", out, want)


def bombs(check, morlac, work):
    limit = 10 << 20
    zeros = bytes(50 << 20)
    with gzip.open(os.path.join(work, "bomb.gz"), "wb") as f:
        f.write(zeros)
    with zipfile.ZipFile(os.path.join(work, "bomb.zip"), "w", zipfile.ZIP_DEFLATED) as z:
        z.writestr("small.txt", "fits")
        z.writestr("bomb.bin", zeros)
    with tarfile.open(os.path.join(work, "bomb.tar"), "w") as t:
        info = tarfile.TarInfo("bomb.bin")
        info.size = len(zeros)
        t.addfile(info, io.BytesIO(zeros))
    with open(os.path.join(work, "zeros.bin"), "wb") as f:
        f.write(zeros)
    out = run_program(morlac, work, """
ConOut(GzDecomp(cDir + "/bomb.gz", cDir + "/g"))
ConOut(FUnzip(cDir + "/bomb.zip", cDir + "/z"))
ConOut(TarDecomp(cDir + "/bomb.tar", cDir + "/t"))
ConOut(MsCompress({cDir + "/zeros.bin"}, cDir + "/bomb.mzp") == cDir + "/bomb.mzp")
ConOut(MsDecomp(cDir + "/bomb.mzp", cDir + "/m"))
""", {"ZELVO_EXTRACT_LIMIT": str(limit)})
    check.equal("bombs stop at the limit", out, [".F.", "-1", ".F.", ".T.", ".F."])
    left = {d: sorted(os.listdir(os.path.join(work, d))) if os.path.isdir(os.path.join(work, d)) else []
            for d in ["g", "z", "t", "m"]}
    check.equal("no partial file left", left, {"g": [], "z": ["small.txt"], "t": [], "m": []})


def sparse_tar(check, morlac, work):
    """Sparse entries made by GNU tar are unpacked whole, at the size the
    archive gives, or refused before anything of them is written: their
    size counts against the limit however little data they hold."""
    limit = 1 << 20
    huge = 10 << 30

    def sparse(name, size, pieces=()):
        path = os.path.join(work, name)
        subprocess.run(["truncate", "-s", str(size), path], check=True)
        with open(path, "r+b") as f:
            for offset, data in pieces:
                f.seek(offset)
                f.write(data)

    sparse("mixed.bin", 512 << 10, [(100_000, b"abc"), ((512 << 10) - 3, b"xyz")])
    sparse("holes.bin", 300 << 10)
    sparse("huge.bin", huge)
    sparse("tail.bin", huge, [(huge - 3, b"end")])
    sparse("a.bin", 600 << 10)
    sparse("b.bin", 600 << 10)
    for archive, names in [("under.tar", ["mixed.bin", "holes.bin"]), ("huge.tar", ["huge.bin"]),
                           ("tail.tar", ["tail.bin"]), ("two.tar", ["a.bin", "b.bin"])]:
        subprocess.run(["tar", "--sparse", "-cf", archive] + names, cwd=work, check=True)
        check.equal(archive + " stored sparse", os.path.getsize(os.path.join(work, archive)) < limit, True)
    out = run_program(morlac, work, """
ConOut(TarDecomp(cDir + "/under.tar", cDir + "/under"))
ConOut(TarDecomp(cDir + "/huge.tar", cDir + "/huge"))
ConOut(TarDecomp(cDir + "/tail.tar", cDir + "/tail"))
ConOut(TarDecomp(cDir + "/two.tar", cDir + "/two"))
""", {"ZELVO_EXTRACT_LIMIT": str(limit)})
    check.equal("sparse entries against the limit", out, [".T.", ".F.", ".F.", ".F."])
    for name in ["mixed.bin", "holes.bin"]:
        with open(os.path.join(work, name), "rb") as a, open(os.path.join(work, "under", name), "rb") as b:
            check.equal("sparse entry unpacked whole: " + name, b.read() == a.read(), True)
    check.equal("nothing of a refused entry", {d: sorted(os.listdir(os.path.join(work, d))) for d in
                                               ["huge", "tail", "two"]},
                {"huge": [], "tail": [], "two": ["a.bin"]})


def times_and_modes(check, morlac, work):
    source = os.path.join(work, "old.txt")
    with open(source, "w") as f:
        f.write("old")
    old = 978_307_200  # 2001-01-01
    os.utime(source, (old, old))
    for i, name in enumerate(["c.txt", "a.txt", "b.txt"]):
        with open(os.path.join(work, name), "w") as f:
            f.write("x" * (3 - i))
        os.utime(os.path.join(work, name), (old + 100 * (3 - i), old + 100 * (3 - i)))
    os.makedirs(os.path.join(work, "out"))
    os.symlink(os.path.join(work, "out"), os.path.join(work, "link"))
    out = run_program(morlac, work, """
Local a := Directory(cDir + "/?.txt", , , , 2), i, c := ""
ConOut(Directory(cDir + "/li*", "D")[1][5], Directory(cDir + "/out*", "D")[1][5])
ConOut(CpyS2TEx(cDir + "/old.txt", cDir + "/out/new.txt"))
For i := 1 To Len(a)
    c += a[i][1] + " "
Next
ConOut(c)
ConOut(ChMod(cDir + "/a.txt", 755), ChMod(cDir + "/b.txt", 493), ChMod(cDir + "/c.txt", 1000))
""")
    check.equal("link, copy and order by time", out, ["A D", ".T.", "b.txt a.txt c.txt ", ".T. .T. .T."])
    check.equal("copy keeps the time", int(os.stat(os.path.join(work, "out/new.txt")).st_mtime), old)
    modes = [stat.S_IMODE(os.stat(os.path.join(work, n)).st_mode) for n in ["a.txt", "b.txt", "c.txt"]]
    check.equal("CHMOD bits", modes, [0o755, 0o755, 0])


def mzp_records(count, records):
    body = b"MZP1" + struct.pack("<I", count)
    for name, data in records:
        body += struct.pack("<I", len(name)) + name + struct.pack("<I", len(data)) + data
    return body


def keyed(data, password):
    return bytes(b ^ password[i % len(password)] for i, b in enumerate(data)) if password else data


def mzp_format(check, morlac, work):
    with open(os.path.join(work, "a.txt"), "wb") as f:
        f.write(b"alpha")
    os.makedirs(os.path.join(work, "sub"))
    with open(os.path.join(work, "sub", "b.bin"), "wb") as f:
        f.write(bytes(range(256)))
    # Made by hand: the count says 3 but two records follow; a third record
    # named ".." must not climb out.
    with open(os.path.join(work, "short.mzp"), "wb") as f:
        f.write(zlib.compress(mzp_records(3, [(b"x.txt", b"x"), (b"dir/y.txt", b"yy")])))
    with open(os.path.join(work, "climb.mzp"), "wb") as f:
        f.write(keyed(zlib.compress(mzp_records(2, [(b"ok.txt", b"ok"), (b"..", b"evil")])), b"key"))
    with open(os.path.join(work, "extra.mzp"), "wb") as f:
        f.write(zlib.compress(mzp_records(1, [(b"e.txt", b"e")]) + b"ignored after the records"))
    out = run_program(morlac, work, """
ConOut(MsCompress({cDir + "/a.txt", cDir + "/sub/b.bin"}, cDir + "/made", "key"))
ConOut(MsDecomp(cDir + "/short.mzp", cDir + "/s"))
ConOut(MsDecomp(cDir + "/climb.mzp", cDir + "/c/d", "key"))
ConOut(MsDecomp(cDir + "/extra.mzp", cDir + "/e"))
""")
    check.equal("MZP answers", out, [os.path.join(work, "made.mzp"), ".F.", ".F.", ".T."])
    raw = open(os.path.join(work, "made.mzp"), "rb").read()
    check.equal("MZP format", zlib.decompress(keyed(raw, b"key")),
                mzp_records(2, [(b"a.txt", b"alpha"), (b"b.bin", bytes(range(256)))]))
    check.equal("short archive: both written", sorted(os.listdir(os.path.join(work, "s"))), ["x.txt", "y.txt"])
    check.equal("no climbing", (sorted(os.listdir(os.path.join(work, "c"))), os.listdir(os.path.join(work, "c/d"))),
                (["d"], ["ok.txt"]))
    check.equal("bytes after the records", open(os.path.join(work, "e/e.txt")).read(), "e")


def private_temp_files(check, morlac, work):
    tmp = os.path.join(work, "tmp")
    os.makedirs(tmp)
    env = {"TMPDIR": tmp, "ZELVO_LOG": ""}
    with open(os.path.join(work, "a.txt"), "w") as f:
        f.write("a")
    out = run_program(morlac, work, 'ConOut(LogMsg("app", 1, 1, 1, "", "", "hi"), CpyS2TW(cDir + "/a.txt"))', env)
    check.equal("log and web copy", out, [".T. 0"])
    check.equal("log file mode", stat.S_IMODE(os.stat(os.path.join(tmp, "zelvo.log")).st_mode), 0o600)
    check.equal("web folder mode", stat.S_IMODE(os.stat(os.path.join(tmp, "zelvo-web")).st_mode), 0o700)
    check.equal("web copy mode", stat.S_IMODE(os.stat(os.path.join(tmp, "zelvo-web/a.txt")).st_mode), 0o600)
    # Planted links are never followed.
    victim = os.path.join(work, "victim")
    os.makedirs(victim)
    with open(os.path.join(victim, "log"), "w") as f:
        f.write("untouched")
    tmp2 = os.path.join(work, "tmp2")
    os.makedirs(tmp2)
    os.symlink(os.path.join(victim, "log"), os.path.join(tmp2, "zelvo.log"))
    os.symlink(victim, os.path.join(tmp2, "zelvo-web"))
    out = run_program(morlac, work, """
ConOut(LogMsg("app", 1, 1, 1, "", "", "hi"), CpyS2TW(cDir + "/a.txt"), CpyF2Web(cDir + "/a.txt") == "")
""", {"TMPDIR": tmp2, "ZELVO_LOG": ""})
    check.equal("links refused", out, [".F. -3 .T."])
    check.equal("victim untouched", (open(os.path.join(victim, "log")).read(), sorted(os.listdir(victim))),
                ("untouched", ["log"]))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    missing = [t for t in TOOLS if not shutil.which(t)]
    if missing:
        print("skipped: missing " + ", ".join(missing))
        return 77
    morlac = os.path.abspath(args.morlac)
    check = Check()
    for case in [morlac_packs, tools_pack, unsafe_names, stored_zip_names, bombs, sparse_tar, times_and_modes, mzp_format, private_temp_files]:
        with tempfile.TemporaryDirectory(prefix="morlac-files-") as work:
            try:
                case(check, morlac, work)
            except Exception as e:  # a crash of one case is its failure
                check.failures.append(f"{case.__name__}: {e}")
    for f in check.failures:
        print("FAIL:", f)
    print(f"{check.passed} passed, {len(check.failures)} failed")
    return 1 if check.failures else 0


if __name__ == "__main__":
    sys.exit(main())
