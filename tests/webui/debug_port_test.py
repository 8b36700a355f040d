#!/usr/bin/env python3
"""`morlac serve --debug-port`: an editor attached over TCP on 127.0.0.1
debugs the next browser session (a breakpoint stops it, its output reaches
both the page and the editor, the editor hears how it ended) while another
page's session runs beside it undebugged; a port that
cannot be opened leaves web mode serving without it."""
import argparse
import os
import shutil
import socket
import sys
import tempfile

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from serve_harness import Check, Serve, Stream, wait_for  # noqa: E402
from checklist import free_port  # noqa: E402  (serve_harness puts tests/ on the path)

sys.path.insert(0, os.path.join(os.path.dirname(HERE), "dap"))
from dap_wire import read_frame, request  # noqa: E402

PROGRAM = """User Function Main()
   Local n := 41
   n := n + 1
   ConOut("valor " + cValToChar(n))
Return
"""


class Editor:
    """A DAP client over TCP."""

    def __init__(self, port):
        self.sock = socket.create_connection(("127.0.0.1", port), timeout=20)
        self.stream = self.sock.makefile("rb")
        self.seq = 0
        # Messages read while waiting for something else: an event may come
        # before the response to the request that caused it.
        self.backlog = []

    def send(self, command, arguments=None):
        self.seq += 1
        self.sock.sendall(request(self.seq, command, arguments or {}))
        return self.seq

    def _read(self):
        frame = read_frame(self.stream)
        return frame[1] if frame else None

    def until(self, want):
        """Messages up to the first for which want(message) holds, the
        backlog first."""
        seen = []
        while True:
            if self.backlog:
                message = self.backlog.pop(0)
            else:
                try:
                    message = self._read()
                except socket.timeout:
                    return None, seen
                if message is None:
                    return None, seen
            seen.append(message)
            if want(message):
                return message, seen

    def request(self, command, arguments=None):
        """The response to the request; the events read before it stay in
        the backlog for the next until()."""
        seq = self.send(command, arguments)
        reply, seen = self.until(lambda m: m.get("type") == "response" and m.get("request_seq") == seq)
        self.backlog.extend(m for m in seen if m is not reply)
        return reply



def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True)
    args = parser.parse_args()
    if shutil.which("curl") is None:
        print("curl is not installed")
        return 77
    c = Check()
    with tempfile.TemporaryDirectory() as folder:
        source = os.path.join(folder, "debugged.prw")
        with open(source, "w") as f:
            f.write(PROGRAM)
        env = {"ZELVO_DB": os.path.join(folder, "web.db")}
        port = free_port()
        server = Serve(args.morlac, source, folder, ["--debug-port", str(port)], env)
        try:
            c.expect("serve started", server.port != 0, server.banner)
            editor = None
            for _ in range(100):
                try:
                    editor = Editor(port)
                    break
                except OSError:
                    wait_for(lambda: False, 0.05)
            c.expect("the debug port accepts an editor", editor is not None)
            if editor:
                c.expect("initialize", (editor.request("initialize") or {}).get("success"))
                c.expect("attach", (editor.request("attach") or {}).get("success"))
                reply = editor.request("setBreakpoints", {"source": {"path": source}, "breakpoints": [{"line": 3}]})
                c.expect("breakpoint verified", reply and reply["body"]["breakpoints"][0]["verified"], reply)
                c.expect("configurationDone", (editor.request("configurationDone") or {}).get("success"))

                stream = Stream(server.url("/events?s=dbg1&t=" + server.token))
                stopped, _ = editor.until(lambda m: m.get("event") == "stopped")
                c.expect("the session stops at the breakpoint", stopped is not None)
                trace = editor.request("stackTrace", {"threadId": 1})
                frames = trace["body"]["stackFrames"] if trace else []
                c.equal("stopped on line", frames[0]["line"] if frames else None, 3)
                c.equal("the frame names the served source", frames[0]["source"]["path"] if frames else None,
                        source)
                # A second page meanwhile runs beside the stopped one, undebugged.
                beside = Stream(server.url("/events?s=beside&t=" + server.token))
                page = [beside.next() for _ in range(3)]
                c.equal("a plain session runs beside the debugged one", page[1:],
                        ['{"type":"output","text":"valor 42"}', '{"type":"done"}'])
                beside.close()
                editor.request("continue", {"threadId": 1})
                exited, seen = editor.until(lambda m: m.get("event") == "exited")
                outputs = "".join(m["body"].get("output", "") for m in seen if m.get("event") == "output")
                c.expect("the editor hears the program's output", "valor 42" in outputs, outputs)
                c.equal("exit code", exited["body"]["exitCode"] if exited else None, 0)
                page = [stream.next() for _ in range(2)]
                c.expect("the page shows the output too", any("valor 42" in e for e in page), page)
                stream.close()
                editor.stream.close()
                editor.sock.close()
        finally:
            server.stop()

        # A port already taken: one line on standard error, and web mode serves on.
        with socket.socket() as taken:
            taken.bind(("127.0.0.1", 0))
            taken.listen()
            busy = taken.getsockname()[1]
            server = Serve(args.morlac, source, folder, ["--debug-port", str(busy)], env)
            try:
                c.expect("serve starts without the debug port", server.port != 0, server.banner)
                line = server.next_line(server.errors, timeout=60)
                c.expect("the port's failure is said", line is not None and line.startswith("debug-port: "), line)
                stream = Stream(server.url("/events?s=plain&t=" + server.token))
                page = [stream.next() for _ in range(2)]
                c.expect("sessions run undebugged", any("valor 42" in e for e in page), page)
                stream.close()
            finally:
                server.stop()

    return c.report()


if __name__ == "__main__":
    sys.exit(main())
