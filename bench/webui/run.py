#!/usr/bin/env python3
"""Web mode under load: 200 pages open at once on one `morlac serve` (every
event delivered, the time until every page holds its question, the server's
resident memory per session), then the time from an answer to the program's
next ConOut on the page's event stream beside the floor of the same server
answering a reply nobody waits for (the same POST on the same connection,
without the program's round).
  bench/webui/run.py [--build build] [--pages 200] [--rounds 300]"""
import argparse
import asyncio
import json
import os
import re
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BANNER = re.compile(r"^Zelvo web: http://localhost:(\d+)/\?t=([0-9a-f]{32})")
LINES = 20  # ConOut lines of served.prw before its question


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as status:
        for line in status:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0


class Page:
    """One event stream, read as a plain SSE client: the events' JSON."""

    def __init__(self, port, token, session):
        self.port, self.token, self.session = port, token, session
        self.events = asyncio.Queue()
        self.count = 0

    async def open(self):
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.port)
        self.writer.write(("GET /events?s=%s&t=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\n\r\n"
                           % (self.session, self.token, self.port)).encode())
        head = await self.reader.readuntil(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 200"):
            raise RuntimeError("stream refused: %r" % head[:80])
        self.task = asyncio.create_task(self._read())

    async def _read(self):
        pending = b""
        try:
            while True:  # chunked body: size line, payload, CRLF
                size = int((await self.reader.readline()).strip(), 16)
                if size == 0:
                    break
                pending += await self.reader.readexactly(size + 2)
                pending = pending[:-2]
                while b"\n\n" in pending:
                    block, pending = pending.split(b"\n\n", 1)
                    if block.startswith(b"data: "):
                        self.count += 1
                        await self.events.put((time.perf_counter(), json.loads(block[6:])))
        except (asyncio.IncompleteReadError, ConnectionError, ValueError):
            pass
        await self.events.put((time.perf_counter(), None))

    async def until(self, kind):
        while True:
            when, event = await self.events.get()
            if event is None:
                raise RuntimeError("stream of %s ended waiting for %s" % (self.session, kind))
            if event["type"] == kind:
                return when, event


class Replies:
    """POST /reply on one keep-alive connection."""

    def __init__(self, port, token):
        self.port, self.token = port, token

    async def open(self):
        self.reader, self.writer = await asyncio.open_connection("127.0.0.1", self.port)

    async def post(self, session, request_id, result):
        body = json.dumps({"id": request_id, "result": result}).encode()
        self.writer.write(("POST /reply?s=%s&t=%s HTTP/1.1\r\nHost: 127.0.0.1:%d\r\nContent-Length: %d\r\n\r\n"
                           % (session, self.token, self.port, len(body))).encode() + body)
        head = await self.reader.readuntil(b"\r\n\r\n")
        if not head.startswith(b"HTTP/1.1 204"):
            raise RuntimeError("reply refused: %r" % head[:80])


def percentile(values, share):
    ordered = sorted(values)
    return ordered[min(len(ordered) - 1, int(share * len(ordered)))]


async def bench(port, token, pid, args):
    idle = rss_kib(pid)
    pages = [Page(port, token, "p%d" % i) for i in range(args.pages)]
    start = time.perf_counter()
    await asyncio.gather(*(page.open() for page in pages))
    asked = await asyncio.gather(*(page.until("dialog") for page in pages))
    ready = time.perf_counter() - start
    loaded = rss_kib(pid)
    delivered = sum(page.count for page in pages)
    expected = args.pages * (LINES + 2)  # the run's first line, its lines, the question
    print("%d pages: %d of %d events delivered; every page asked after %.2f s" %
          (args.pages, delivered, expected, ready))
    print("server memory: %.1f MiB idle, %.1f MiB with the pages open, %.0f KiB a session" %
          (idle / 1024, loaded / 1024, (loaded - idle) / args.pages))

    replies = Replies(port, token)
    await replies.open()
    page, request_id = pages[0], asked[0][1]["id"]
    echo, floor = [], []
    for _ in range(args.rounds):
        sent = time.perf_counter()
        await replies.post(page.session, request_id, "yes")
        got, _ = await page.until("output")
        echo.append(got - sent)
        _, event = await page.until("dialog")
        request_id = event["id"]
        sent = time.perf_counter()
        await replies.post(page.session, 10 ** 9, "yes")  # nobody waits for it
        floor.append(time.perf_counter() - sent)
    for name, times in (("answer to ConOut event", echo), ("floor, reply answered 204", floor)):
        print("%-26s median %6.3f ms  p99 %6.3f ms" %
              (name, statistics.median(times) * 1000, percentile(times, 0.99) * 1000))
    print("ratio (median): %.2f" % (statistics.median(echo) / statistics.median(floor)))

    ids = [event["id"] for _, event in asked]
    ids[0] = request_id
    for p, last in zip(pages, ids):
        await replies.post(p.session, last, "no")
    await asyncio.gather(*(p.until("done") for p in pages))
    for p in pages:
        p.writer.close()
    replies.writer.close()
    return delivered == expected


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--pages", type=int, default=200)
    parser.add_argument("--rounds", type=int, default=300)
    args = parser.parse_args()
    morlac = os.path.join(args.build, "src", "cli", "morlac")
    server = subprocess.Popen([morlac, "serve", os.path.join(HERE, "served.prw"), "--port", "0"],
                              stdout=subprocess.PIPE, text=True)
    try:
        match = BANNER.match(server.stdout.readline())
        if not match:
            sys.exit("no banner from morlac serve")
        ok = asyncio.run(bench(int(match.group(1)), match.group(2), server.pid, args))
    finally:
        server.terminate()
        server.wait()
    sys.exit(0 if ok else 1)


if __name__ == "__main__":
    main()
