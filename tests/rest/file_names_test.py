#!/usr/bin/env python3
"""Routes of a REST program that build a file name from a path value: a
value that decodes to a name with a zero byte (%00) reads, removes and
writes nothing, where the name cut at that byte would have reached another
file; and the amounts a route answers, written as JSON integers where they
are whole. Skipped (exit status 77) when curl is not installed."""
import argparse
import os
import shutil
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from checklist import Check  # noqa: E402
from curl_test import Server, curl  # noqa: E402

PROGRAM = """
// The documents of a folder by name, and a route that answers amounts.
Function U_Doc(oReq)
Return MemoRead(GetEnv("DOCS") + "/" + oReq:NAME + ".txt")

Function U_DropDoc(oReq)
Return FErase(GetEnv("DOCS") + "/" + oReq:NAME + ".txt")

Function U_SaveDoc(oReq)
Return MemoWrite(GetEnv("DOCS") + "/" + oReq:NAME + ".txt", "overwritten")

Function U_Totals(oReq)
Return {1000000, 2737654.57, -15000000, 0.5}

Function U_Killer(oSrv, cFlag)
While !File(cFlag)
    Sleep(50)
EndDo
oSrv:Shutdown()
Return

oSrv := WSRestServer():New("docs")
oSrv:AddRoute("GET", "/docs/{name}", "U_Doc")
oSrv:AddRoute("DELETE", "/docs/{name}", "U_DropDoc")
oSrv:AddRoute("PUT", "/docs/{name}", "U_SaveDoc")
oSrv:AddRoute("GET", "/totals", "U_Totals")
StartJob("U_Killer", GetEnvServer(), .F., oSrv, GetEnv("STOP_FLAG"))
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
"""


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    if shutil.which("curl") is None:
        print("curl not installed: skipped")
        return 77
    c = Check()
    with tempfile.TemporaryDirectory(prefix="morlac-rest-files-") as folder:
        docs = os.path.join(folder, "docs")
        os.mkdir(docs)
        secret = os.path.join(docs, "server.ini")
        with open(os.path.join(docs, "readme.txt"), "w") as f:
            f.write("hello")
        with open(secret, "w") as f:
            f.write("secret=1")
        source = os.path.join(folder, "docs.prw")
        with open(source, "w") as f:
            f.write(PROGRAM)
        s = Server(args.morlac, source, folder, {"DOCS": docs})
        if not s.ready:
            print("server did not start:", s.process.communicate(timeout=5))
            return 1
        try:
            c.equal("a document by name", curl(s.url("/docs/readme"))[::2], (200, b'"hello"\n'))
            c.equal("a name cut at %00 reads nothing", curl(s.url("/docs/server.ini%00"))[::2], (200, b'""\n'))
            c.equal("nor removes the file", curl("-X", "DELETE", s.url("/docs/server.ini%00"))[2], b"-1\n")
            c.equal("nor writes it", curl("-X", "PUT", s.url("/docs/server.ini%00"))[2], b"false\n")
            with open(secret) as f:
                c.equal("the file the cut name reaches is untouched", f.read(), "secret=1")
            c.equal("amounts: whole ones as integers", curl(s.url("/totals"))[2],
                    b"[1000000,2737654.57,-15000000,0.5]\n")
        finally:
            code, _, err = s.stop()
            c.equal("server ends", code, 0)
    return c.report()


if __name__ == "__main__":
    sys.exit(main())
