#!/usr/bin/env python3
"""Parses a generated invoice batch of about 50 MB into the object tree
(parse.prw through morlac, XMLPARSERFILE) and beside it with
`xmllint --noout` (libxml2 reads the same file into its own tree), and prints
the throughput of each and their ratio. Best of --repeat wall-clock runs,
process start included.

  python3 bench/xml/run.py --morlac build/src/cli/morlac
"""
import argparse
import os
import subprocess
import sys
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))


def invoice(n):
    """One invoice, pretty-printed, with accented text and attributes."""
    items = "".join(
        f"""
        <det nItem="{i}">
          <prod>
            <cProd>{n:06d}-{i}</cProd>
            <xProd>Produto número {i} &amp; acessórios (ação {n % 97})</xProd>
            <NCM>8471{i:04d}</NCM>
            <qCom>{i}.0000</qCom>
            <vUnCom>{(n % 1000) + i}.50</vUnCom>
          </prod>
          <imposto><ICMS><ICMS00><orig>0</orig><CST>00</CST><vICMS>{i * 3}.15</vICMS></ICMS00></ICMS></imposto>
        </det>""" for i in range(1, 4))
    return f"""
  <NFe>
    <infNFe Id="NFe3524{n:020d}" versao="4.00">
      <ide>
        <cUF>35</cUF>
        <natOp>Venda de mercadoria adquirida de terceiros</natOp>
        <nNF>{n}</nNF>
        <dhEmi>2024-01-{n % 28 + 1:02d}T10:{n % 60:02d}:00-03:00</dhEmi>
      </ide>
      <emit>
        <CNPJ>{n % 99999999:08d}000199</CNPJ>
        <xNome>Comércio de Peças São João Ltda</xNome>
        <enderEmit><xLgr>Rua das Acácias</xLgr><nro>{n % 900 + 1}</nro><xMun>São Paulo</xMun></enderEmit>
      </emit>{items}
      <total><vNF>{n % 5000}.{n % 100:02d}</vNF></total>
      <!-- nota {n} -->
    </infNFe>
  </NFe>"""


def generate(path, size):
    with open(path, "w", encoding="utf-8") as f:
        f.write('<?xml version="1.0" encoding="UTF-8"?>\n<nfeLote xmlns="http://www.portalfiscal.inf.br/nfe">')
        written, n = 0, 0
        while written < size:
            n += 1
            chunk = invoice(n)
            f.write(chunk)
            written += len(chunk.encode("utf-8"))
        f.write("\n</nfeLote>\n")
    return n


def timed(command, env=None):
    start = time.perf_counter()
    out = subprocess.run(command, capture_output=True, text=True, check=True, env=env)
    return time.perf_counter() - start, out.stdout


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    parser.add_argument("--xmllint", default="xmllint")
    parser.add_argument("--megabytes", type=float, default=50)
    parser.add_argument("--repeat", type=int, default=5)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        path = os.path.join(tmp, "batch.xml")
        count = generate(path, int(args.megabytes * 1e6))
        megabytes = os.path.getsize(path) / 1e6
        env = dict(os.environ, XML_BENCH_FILE=path)
        # The two take turns, so a busy machine slows both alike.
        ours = theirs = parse = float("inf")
        for _ in range(args.repeat):
            seconds, output = timed([args.morlac, "run", os.path.join(HERE, "parse.prw")], env)
            lines = dict(line.split(None, 1) for line in output.splitlines() if line.strip())
            ours, parse = min(ours, seconds), min(parse, float(lines["parse"]))
            theirs = min(theirs, timed([args.xmllint, "--noout", "--nonet", path])[0])
    checksum = lines.get("checksum", "").split()
    if not checksum or int(checksum[0]) != count:
        print("unexpected result:", output)
        return 1
    print("document: %.1f MB, %d invoices" % (megabytes, count))
    print("%-24s %8s %8s" % ("", "seconds", "MB/s"))
    print("%-24s %8.3f %8.1f" % ("morlac XMLPARSERFILE", ours, megabytes / ours))
    print("%-24s %8.3f %8.1f" % ("xmllint --noout", theirs, megabytes / theirs))
    print("ratio (time morlac / xmllint): %.2f" % (ours / theirs))
    print("parse alone, inside the program: %.3f s (%.1f MB/s)" % (parse, megabytes / parse))
    return 0


if __name__ == "__main__":
    sys.exit(main())
