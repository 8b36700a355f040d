#!/usr/bin/env python3
"""REST server against its floor under wrk: requests per second and p99
latency of a route that answers a small JsonObject (a worker VM per request)
beside a server on the same HTTP library whose handler answers fixed bytes;
then the memory of 1,000 idle keep-alive connections on the REST server.
  bench/rest/run.py [--build build] [--seconds 10] [--connections 32] [--threads 2]"""
import argparse
import os
import re
import socket
import subprocess
import sys
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=20):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server on port %d did not start" % port)


def wrk(url, args):
    run = subprocess.run(["wrk", "-t%d" % args.threads, "-c%d" % args.connections, "-d%ds" % args.seconds,
                          "--latency", url], capture_output=True, text=True, check=True)
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", run.stdout).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", run.stdout)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", run.stdout)
    return rate, float(p99.group(1)) * scale, int(errors.group(1)) if errors else 0


def rss_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        return int(re.search(r"VmRSS:\s+(\d+)", f.read()).group(1))


def idle_connections(port, pid, count):
    before = rss_kib(pid)
    sockets = []
    request = b"GET /hello HTTP/1.1\r\nHost: x\r\n\r\n"
    for _ in range(count):
        s = socket.create_connection(("127.0.0.1", port))
        s.sendall(request)
        sockets.append(s)
    for s in sockets:
        s.settimeout(10)
        s.recv(4096)  # the answer; the connection stays open and idle
    time.sleep(0.5)
    after = rss_kib(pid)
    for s in sockets:
        s.close()
    return before, after


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--seconds", type=int, default=10)
    parser.add_argument("--connections", type=int, default=32)
    parser.add_argument("--threads", type=int, default=2)
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    morlac = os.path.join(args.build, "src", "cli", "morlac")
    floor = os.path.join(args.build, "bench", "rest", "hello_floor")

    floor_port, rest_port = free_port(), free_port()
    processes = [
        subprocess.Popen([floor, str(floor_port)]),
        subprocess.Popen([morlac, "run", os.path.join(here, "served.prw")],
                         env=dict(os.environ, REST_PORT=str(rest_port), ZELVO_DB="/tmp/morlac-rest-bench.db")),
    ]
    try:
        wait_port(floor_port)
        wait_port(rest_port)
        url = "/hello"
        wrk("http://127.0.0.1:%d%s" % (rest_port, url), argparse.Namespace(threads=1, connections=4, seconds=2))
        floor_rate, floor_p99, _ = wrk("http://127.0.0.1:%d%s" % (floor_port, url), args)
        rest_rate, rest_p99, rest_errors = wrk("http://127.0.0.1:%d%s" % (rest_port, url), args)
        print("floor (same HTTP server, fixed answer): %10.0f req/s  p99 %7.2f ms" % (floor_rate, floor_p99))
        print("REST route (worker VM per request):     %10.0f req/s  p99 %7.2f ms  (non-2xx: %d)" %
              (rest_rate, rest_p99, rest_errors))
        print("ratio REST / floor: %.2f" % (rest_rate / floor_rate))
        before, after = idle_connections(rest_port, processes[1].pid, 1000)
        print("1,000 idle keep-alive connections: RSS %d KiB -> %d KiB (%.1f KiB each)" %
              (before, after, (after - before) / 1000))
    finally:
        for p in processes:
            p.terminate()
            p.wait()


if __name__ == "__main__":
    sys.exit(main())
