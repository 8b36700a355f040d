#!/usr/bin/env python3
"""The crypto built-ins against the openssl command line, both ways:
signatures made by morlac verify with openssl and the other way round (every
hash id and padding mode), keys and PEM files written by morlac read with
openssl, a PKCS#12 file exported by openssl (with its CA chain) read by every
PFX built-in, distinguished-name texts and fingerprints of certificates that
openssl made, RSA and AES cipher texts exchanged both ways.
Skipped (exit status 77) when the openssl tool is not installed."""
import argparse
import base64
import binascii
import hashlib
import os
import shutil
import stat
import subprocess
import sys
import tempfile

HASH_IDS = {1: "md5", 2: "sha1", 4: "sha1", 5: "sha256", 6: "sha256"}

NAMES_CONFIG = """
oid_section = extra_oids
[extra_oids]
testAttribute = 1.2.3.4.5
[req]
distinguished_name = dn
[dn]
"""


class Check:
    def __init__(self, morlac, folder):
        self.morlac = morlac
        self.folder = folder
        self.failures = []
        self.passed = 0
        self.programs = 0

    def path(self, name):
        return os.path.join(self.folder, name)

    def expect(self, what, condition, detail=""):
        if condition:
            self.passed += 1
        else:
            self.failures.append(what + (": " + detail if detail else ""))

    def openssl(self, *args, data=None):
        run = subprocess.run(["openssl", *args], cwd=self.folder, input=data, capture_output=True)
        if run.returncode != 0:
            raise RuntimeError("openssl %s failed: %s" % (" ".join(args), run.stderr.decode(errors="replace")))
        return run.stdout

    def program(self, body):
        """Runs a program; answers its output lines."""
        self.programs += 1
        source = self.path("program%d.prw" % self.programs)
        with open(source, "w") as f:
            f.write(body)
        run = subprocess.run([self.morlac, "run", source], cwd=self.folder, capture_output=True, text=True,
                             timeout=120)
        if run.returncode != 0:
            raise RuntimeError("morlac failed: " + run.stderr)
        return run.stdout.splitlines()


def literal(data):
    """A program expression that yields these bytes."""
    return 'Decode64("%s")' % base64.b64encode(data).decode()


def file_bytes(check, name):
    with open(check.path(name), "rb") as f:
        return f.read()


def make_material(c):
    c.openssl("genpkey", "-algorithm", "RSA", "-pkeyopt", "rsa_keygen_bits:2048", "-out", "key8.pem")
    c.openssl("rsa", "-in", "key8.pem", "-traditional", "-out", "key.pem")
    c.openssl("rsa", "-in", "key8.pem", "-pubout", "-out", "pub.pem")
    c.openssl("rsa", "-in", "key8.pem", "-traditional", "-outform", "DER", "-out", "key.der")
    c.openssl("req", "-x509", "-new", "-key", "key.pem", "-days", "30", "-subj", "/CN=Signer", "-out", "cert.pem")
    c.openssl("req", "-x509", "-newkey", "rsa:2048", "-nodes", "-keyout", "ca_key.pem", "-days", "30",
              "-subj", "/O=Test CA/CN=Root", "-out", "ca.pem")
    c.openssl("req", "-new", "-newkey", "rsa:2048", "-nodes", "-keyout", "mid_key.pem", "-subj", "/CN=Middle",
              "-out", "mid.csr")
    with open(c.path("ca.ext"), "w") as f:
        f.write("basicConstraints=critical,CA:TRUE\n")
    c.openssl("x509", "-req", "-in", "mid.csr", "-CA", "ca.pem", "-CAkey", "ca_key.pem", "-set_serial", "10",
              "-days", "30", "-extfile", "ca.ext", "-out", "mid.pem")
    c.openssl("req", "-new", "-key", "key.pem", "-subj", "/C=BR/O=Leaf Org/CN=leaf.example", "-out", "leaf.csr")
    c.openssl("x509", "-req", "-in", "leaf.csr", "-CA", "mid.pem", "-CAkey", "mid_key.pem", "-set_serial",
              "11", "-days", "30", "-out", "leaf.pem")
    with open(c.path("chain.pem"), "wb") as f:
        f.write(file_bytes(c, "mid.pem") + file_bytes(c, "ca.pem"))
    c.openssl("pkcs12", "-export", "-inkey", "key.pem", "-in", "leaf.pem", "-certfile", "chain.pem",
              "-passout", "pass:pfx secret", "-out", "bundle.pfx")


def signatures_both_ways(c):
    content = b"content to sign, with bytes \x00\xff"
    with open(c.path("content.bin"), "wb") as f:
        f.write(content)
    # morlac signs, openssl verifies.
    lines = ["cContent := " + literal(content)]
    for hash_id in HASH_IDS:
        for mode in (0, 1, 2, 3):
            lines.append('ConOut("%d %d " + Encode64(PRIVSIGNRSA("key.pem", cContent, %d, "", , %d)))'
                         % (hash_id, mode, hash_id, mode))
    for row in c.program("\n".join(lines) + "\n"):
        hash_id, mode, signature = row.split(" ", 2)
        hash_id, mode, signature = int(hash_id), int(mode), base64.b64decode(signature)
        md = HASH_IDS[hash_id]
        what = "openssl verifies morlac's signature, hash id %d mode %d" % (hash_id, mode)
        with open(c.path("sig.bin"), "wb") as f:
            f.write(signature.rjust(256, b"\0") if mode == 3 else signature)
        if mode == 3:
            recovered = c.openssl("pkeyutl", "-verifyrecover", "-pubin", "-inkey", "pub.pem", "-pkeyopt",
                                  "rsa_padding_mode:none", "-in", "sig.bin")
            digest = hashlib.new(md, content).digest()
            c.expect(what, recovered == digest.rjust(256, b"\0"), recovered.hex()[-80:])
        else:
            run = subprocess.run(["openssl", "dgst", "-" + md, "-verify", "pub.pem", "-signature", "sig.bin",
                                  "content.bin"], cwd=c.folder, capture_output=True, text=True)
            c.expect(what, run.returncode == 0 and "Verified OK" in run.stdout, run.stdout + run.stderr)

    # openssl signs, morlac verifies with a public key, a certificate and
    # the private key.
    lines = ["cContent := " + literal(content)]
    for hash_id, md in HASH_IDS.items():
        signature = c.openssl("dgst", "-" + md, "-sign", "key.pem", "content.bin")
        digest = hashlib.new(md, content).digest()
        with open(c.path("digest.bin"), "wb") as f:
            f.write(digest.rjust(256, b"\0"))
        # Textbook RSA with the private key: pkeyutl's unpadded "decrypt".
        raw = c.openssl("pkeyutl", "-decrypt", "-inkey", "key.pem", "-pkeyopt", "rsa_padding_mode:none",
                        "-in", "digest.bin")
        for key in ("pub.pem", "cert.pem", "key8.pem"):
            for mode in (0, 1, 2):
                lines.append('ConOut("%d %d %s", PRIVVERYRSA("%s", cContent, %d, %s, "", %d))'
                             % (hash_id, mode, key, key, hash_id, literal(signature), mode))
            lines.append('ConOut("%d 3 %s", PRIVVERYRSA("%s", cContent, %d, %s, "", 3))'
                         % (hash_id, key, key, hash_id, literal(raw)))
        # A tampered signature must fail.
        bad = bytes([signature[0] ^ 1]) + signature[1:]
        lines.append('ConOut("%d 0 tampered", PRIVVERYRSA("pub.pem", cContent, %d, %s))'
                     % (hash_id, hash_id, literal(bad)))
    for row in c.program("\n".join(lines) + "\n"):
        hash_id, mode, key, answer = row.split(" ")
        expected = ".F." if key == "tampered" else ".T."
        c.expect("morlac verifies openssl's signature, hash id %s mode %s with %s" % (hash_id, mode, key),
                 answer == expected, answer)


def keys_and_pem_read_by_openssl(c):
    c.program("\n".join([
        'ConOut(WRITERSAPK("key.der", "written_pkcs1.pem"))',
        'ConOut(PK8KEY2PEM("key.pem", "written_pkcs8.pem"))',
        'ConOut(PFXKEY2PEM("bundle.pfx", "pfx_key.pem", , "pfx secret"))',
        'ConOut(PFXCERT2PEM("bundle.pfx", "pfx_cert.pem", , "pfx secret"))',
        'ConOut(PFXCA2PEM("bundle.pfx", "pfx_ca.pem", , "pfx secret"))',
        'ConOut(PFX2PEM("bundle.pfx", "pfx_all.pem", , "pfx secret"))',
    ]) + "\n")
    modulus = c.openssl("rsa", "-in", "key.pem", "-noout", "-modulus")
    for name in ("written_pkcs1.pem", "written_pkcs8.pem", "pfx_key.pem", "pfx_all.pem"):
        present = os.path.exists(c.path(name))
        c.expect("%s written" % name, present)
        if not present:
            continue
        c.expect("%s is owner-only" % name, stat.S_IMODE(os.stat(c.path(name)).st_mode) == 0o600)
        c.openssl("rsa", "-in", name, "-check", "-noout")
        c.expect("openssl reads the key of %s" % name,
                 c.openssl("rsa", "-in", name, "-noout", "-modulus") == modulus)
    c.expect("PFXCERT2PEM writes the leaf",
             c.openssl("x509", "-in", "pfx_cert.pem", "-noout", "-fingerprint")
             == c.openssl("x509", "-in", "leaf.pem", "-noout", "-fingerprint"))
    chain = c.openssl("crl2pkcs7", "-nocrl", "-certfile", "pfx_ca.pem")
    subjects = c.openssl("pkcs7", "-print_certs", "-noout", data=chain).decode()
    c.expect("PFXCA2PEM writes the chain after the leaf",
             "subject=CN = Middle" in subjects and "subject=O = Test CA, CN = Root" in subjects
             and "leaf.example" not in subjects, subjects)
    everything = c.openssl("crl2pkcs7", "-nocrl", "-certfile", "pfx_all.pem")
    c.expect("PFX2PEM writes the three certificates",
             c.openssl("pkcs7", "-print_certs", "-noout", data=everything).decode().count("subject=") == 3)
    # PKCS#7 data rewritten as PEM.
    c.openssl("crl2pkcs7", "-nocrl", "-certfile", "chain.pem", "-outform", "DER", "-out", "chain.p7b")
    c.program('ConOut(PK7KEY2PEM("chain.p7b", "chain_p7.pem"))\n')
    c.expect("openssl reads the PKCS#7 PEM",
             c.openssl("pkcs7", "-in", "chain_p7.pem", "-print_certs", "-noout").decode().count("subject=") == 2)


def pkcs12_read_by_every_pfx_builtin(c):
    rows = c.program("\n".join([
        'aInfo := PFXINFO("bundle.pfx", "pfx secret")',
        'ConOut(Len(aInfo))',
        'AEval(aInfo, {|a| ConOut(a[1], a[2], "|", a[3])})',
        'ConOut(ValType(PFXINFO("bundle.pfx", "wrong")))',
    ]) + "\n")
    c.expect("PFXINFO lists leaf and chain", rows[:4] == [
        "3",
        "0 CN=leaf.example,O=Leaf Org,C=BR | CN=Middle",
        "2 CN=Middle | CN=Root,O=Test CA",
        "2 CN=Root,O=Test CA | CN=Root,O=Test CA"], repr(rows))
    c.expect("a wrong PFX password is refused", rows[4:] == ["U"], repr(rows))


def names_and_fingerprints(c):
    with open(c.path("names.cnf"), "w") as f:
        f.write(NAMES_CONFIG)
    subjects = {
        "multi.pem": ("/O=Org/OU=Sales+OU=Support+CN=Person/C=US", "CN=Person,OU=Sales+OU=Support,O=Org,C=US"),
        "escapes.pem": ('/CN=\\#1 "Quote"\\, <Lt>\\+ ;/O= padded /L=back\\\\slash',
                        'CN=\\#1 \\"Quote\\"\\, \\<Lt\\>\\+ \\;,O=\\ padded\\ ,L=back\\\\slash'),
        "unknown.pem": ("/CN=Known/testAttribute=custom value/emailAddress=who@where.test/GN=Ana",
                        "CN=Known,2.5.4.42=#1303416e61,1.2.840.113549.1.9.1=#0c0e77686f4077686572652e74657374,"
                        "1.2.3.4.5=#130c637573746f6d2076616c7565"),
    }
    for name, (subject, _) in subjects.items():
        c.openssl("req", "-config", "names.cnf", "-x509", "-new", "-key", "key.pem", "-days", "30",
                  "-multivalue-rdn", "-subj", subject, "-out", name)
    rows = c.program("\n".join('ConOut(PEMINFO("%s")[1][2])' % name for name in subjects) + "\n")
    for (name, (_, expected)), row in zip(subjects.items(), rows):
        c.expect("distinguished name of %s" % name, row == expected, "%r != %r" % (row, expected))

    selectors = {0: "sha1", 3: "sha1", 4: "sha224", 5: "sha256", 6: "sha384", 7: "sha512"}
    rows = c.program("\n".join('a := PEMINFO("leaf.pem", , %d)[1]\nConOut(a[7], a[8], a[6])' % s
                               for s in selectors) + "\n")
    for (selector, md), row in zip(selectors.items(), rows):
        text = c.openssl("x509", "-in", "leaf.pem", "-noout", "-fingerprint", "-" + md).decode()
        expected = text.split("=", 1)[1].strip().replace(":", "").lower()
        b64, hexa, serial = row.split(" ")
        c.expect("fingerprint selector %d" % selector,
                 hexa == expected and base64.b64decode(b64) == binascii.unhexlify(expected), row)
        c.expect("serial number in decimal", serial == "11", serial)


def ciphers_both_ways(c):
    # RSA: openssl encrypts, morlac decrypts (PKCS#1 v1.5, then OAEP SHA-256).
    pkcs1 = c.openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", "pub.pem", data=b"pkcs1 plain")
    oaep = c.openssl("pkeyutl", "-encrypt", "-pubin", "-inkey", "pub.pem", "-pkeyopt", "rsa_padding_mode:oaep",
                     "-pkeyopt", "rsa_oaep_md:sha256", "-pkeyopt", "rsa_mgf1_md:sha256", data=b"oaep plain")
    key, iv = os.urandom(32), os.urandom(16)
    plain = b"AES text crossing over, 37 bytes..!"
    sealed = c.openssl("enc", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex(), data=plain)
    rows = c.program("\n".join([
        'ConOut(DECRYPTRSA("key.pem", %s))' % literal(pkcs1),
        'ConOut(DECRYPTRSA("key.pem", %s))' % literal(oaep),
        'a := AESDECRYPT(2, %s, %s, %s)' % (literal(sealed), literal(key), literal(iv)),
        'ConOut(a[1], a[2])',
        'a := AESENCRYPT(2, %s, "", %s, %s)' % (literal(plain), literal(key), literal(iv)),
        'ConOut(Encode64(a[2]))',
    ]) + "\n")
    c.expect("DECRYPTRSA reads openssl's PKCS#1 v1.5", rows[0] == "pkcs1 plain", rows[0])
    c.expect("DECRYPTRSA reads openssl's OAEP", rows[1] == "oaep plain", rows[1])
    c.expect("AESDECRYPT reads openssl's AES-256-CBC", rows[2] == "0 " + plain.decode(), rows[2])
    opened = c.openssl("enc", "-d", "-aes-256-cbc", "-K", key.hex(), "-iv", iv.hex(),
                       data=base64.b64decode(rows[3]))
    c.expect("openssl reads AESENCRYPT's cipher text", opened == plain, repr(opened))


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    if not shutil.which("openssl"):
        print("skipped: the openssl command-line tool is not installed")
        return 77
    with tempfile.TemporaryDirectory(prefix="morlac-openssl-") as folder:
        c = Check(os.path.abspath(args.morlac), folder)
        make_material(c)
        for group in (signatures_both_ways, keys_and_pem_read_by_openssl, pkcs12_read_by_every_pfx_builtin,
                      names_and_fingerprints, ciphers_both_ways):
            try:
                group(c)
            except (RuntimeError, ValueError, IndexError, subprocess.TimeoutExpired) as e:
                c.failures.append("%s: %s" % (group.__name__, e))
        for f in c.failures:
            print("FAIL:", f)
        print("%d passed, %d failed" % (c.passed, len(c.failures)))
        return 1 if c.failures else 0


if __name__ == "__main__":
    sys.exit(main())
