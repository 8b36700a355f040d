"""A `morlac serve` process on a free loopback port, a plain SSE client
(curl -N) reading its event stream line by line, and the tests' checklist."""
import os
import queue
import re
import subprocess
import sys
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import Check  # noqa: E402

BANNER = re.compile(r"^Zelvo web: http://localhost:(\d+)/\?t=([0-9a-f]{32})  \(fonte: (.+)\)$")


class Serve:
    def __init__(self, morlac, source, folder, extra=(), env=None):
        self.process = subprocess.Popen([morlac, "serve", source, "--port", "0", *extra], cwd=folder,
                                        stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True,
                                        env=dict(os.environ, **(env or {})))
        self.lines = queue.Queue()
        self.banner = self.process.stdout.readline().rstrip("\n")
        match = BANNER.match(self.banner)
        self.port = int(match.group(1)) if match else 0
        self.token = match.group(2) if match else ""
        self.source_name = match.group(3) if match else ""
        threading.Thread(target=self._pump, args=(self.process.stdout,), daemon=True).start()
        self.errors = queue.Queue()
        threading.Thread(target=self._pump_err, daemon=True).start()

    def _pump(self, stream):
        for line in stream:
            self.lines.put(line.rstrip("\n"))

    def _pump_err(self):
        for line in self.process.stderr:
            self.errors.put(line.rstrip("\n"))

    def next_line(self, stream, timeout=60):
        try:
            return stream.get(timeout=timeout)
        except queue.Empty:
            return None

    def url(self, path, host="127.0.0.1"):
        return "http://%s:%d%s" % (host, self.port, path)

    def page_url(self):
        return "http://localhost:%d/?t=%s" % (self.port, self.token)

    def stop(self):
        if self.process.poll() is None:
            self.process.terminate()
            try:
                self.process.wait(timeout=10)
            except subprocess.TimeoutExpired:
                self.process.kill()
                self.process.wait()


class Stream:
    """curl -N on /events: each `data:` line's text as it arrives."""

    def __init__(self, url, extra=()):
        self.process = subprocess.Popen(["curl", "-N", "-s", "-i", *extra, url], stdout=subprocess.PIPE,
                                        stderr=subprocess.DEVNULL, text=True)
        self.events = queue.Queue()
        self.raw = []
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        for line in self.process.stdout:
            self.raw.append(line)
            if line.startswith("data: "):
                self.events.put(line[len("data: "):].rstrip("\n"))
        self.events.put(None)

    def next(self, timeout=60):
        try:
            return self.events.get(timeout=timeout)
        except queue.Empty:
            return "(timeout)"

    def close(self):
        if self.process.poll() is None:
            self.process.terminate()
            self.process.wait()


def curl(*args, timeout=20):
    """curl's body and status code."""
    run = subprocess.run(["curl", "-s", "-w", "\n%{http_code}", *args], capture_output=True, text=True,
                         timeout=timeout)
    body, _, code = run.stdout.rpartition("\n")
    return body, int(code) if code.isdigit() else 0


def wait_for(condition, seconds=120):
    end = time.time() + seconds
    while time.time() < end:
        if condition():
            return True
        time.sleep(0.05)
    return False
