#!/usr/bin/env python3
"""The REST server under wrk beside Node's http module and a floor (the same
HTTP library answering fixed bytes, no VM), all answering the same small JSON
object: requests per second and p99 latency at 1, 8 and 64 connections.
With --route produto the route reads one product of 100,000 by a code drawn
at random (bench/rest/products.lua) through its order into a JsonObject,
beside Node's http module reading it with a prepared statement of
better-sqlite3 (npm, pinned, built from source into --node-modules), each
server over a copy of its own of the same database; there is no floor.
The servers run pinned to the same processors (--server-cpus), wrk on others
(--wrk-cpus); the servers take turns within each pass, in a rotating order,
so a machine busy with other work weighs on each alike. Medians and the
spread (lowest to highest) of the passes are printed, then each server's
resident memory after the warm-up and after every pass (with the requests
it had answered by then), and the memory of 1,000 idle keep-alive
connections on the REST server, after its memory over a million more
requests (--requests).
  bench/rest/run.py [--build build] [--baseline OTHER/morlac]
                    [--baseline-floor OTHER/hello_floor] [--passes 5]
                    [--seconds 5] [--connections 1,8,64] [--requests N]
                    [--route hello|produto] [--server-cpus 0-3]"""
import argparse
import os
import re
import shutil
import socket
import statistics
import subprocess
import sys
import tempfile
import time


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def wait_port(port, seconds=30):
    end = time.time() + seconds
    while time.time() < end:
        try:
            socket.create_connection(("127.0.0.1", port), timeout=0.2).close()
            return
        except OSError:
            time.sleep(0.05)
    raise RuntimeError("server on port %d did not start" % port)


BETTER_SQLITE3 = "better-sqlite3@12.11.1"


def install_better_sqlite3(folder):
    """The pinned package in folder/node_modules (kept between runs), built
    from source against the system's Node headers."""
    marker = os.path.join(folder, "node_modules", "better-sqlite3", "package.json")
    if os.path.exists(marker):
        with open(marker) as f:
            if '"version": "%s"' % BETTER_SQLITE3.rsplit("@", 1)[1] in f.read():
                return
    os.makedirs(folder, exist_ok=True)
    with open(os.path.join(folder, "package.json"), "w") as f:
        f.write('{"name": "morlac-rest-bench", "private": true}\n')
    subprocess.run(["npm", "install", "--no-audit", "--no-fund", "--loglevel=error", "--build-from-source",
                    "--nodedir=/usr", BETTER_SQLITE3], cwd=folder, check=True, timeout=900)


def wrk(url, connections, seconds, cpus, script=None):
    threads = min(connections, 4)
    command = ["wrk", "-t%d" % threads, "-c%d" % connections, "-d%ds" % seconds, "--latency"]
    if script:
        command += ["-s", script]
    command.append(url)
    if cpus:
        command = ["taskset", "-c", cpus] + command
    run = subprocess.run(command, capture_output=True, text=True, check=True)
    rate = float(re.search(r"Requests/sec:\s+([\d.]+)", run.stdout).group(1))
    total = int(re.search(r"(\d+) requests in", run.stdout).group(1))
    p99 = re.search(r"99%\s+([\d.]+)(us|ms|s)", run.stdout)
    scale = {"us": 0.001, "ms": 1.0, "s": 1000.0}[p99.group(2)]
    errors = re.search(r"Non-2xx or 3xx responses: (\d+)", run.stdout)
    failed = re.search(r"Socket errors: (.*)", run.stdout)
    return {"rate": rate, "p99": float(p99.group(1)) * scale, "total": total,
            "non2xx": int(errors.group(1)) if errors else 0, "socket": failed.group(1) if failed else ""}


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


class Served:
    def __init__(self, name, command_for_port, env, cpus, route="hello"):
        self.name = name
        self.port = free_port()
        self.route = route
        command = command_for_port(self.port)
        if cpus:
            command = ["taskset", "-c", cpus] + command
        self.process = subprocess.Popen(command, env=dict(env, REST_PORT=str(self.port)))
        self.answered = 0
        self.memory = []  # (requests answered so far, RSS KiB)

    def url(self):
        # The database route's path comes from wrk's script.
        return "http://127.0.0.1:%d/%s" % (self.port, "hello" if self.route == "hello" else "")


def cpu_count(cpus):
    """Processors in a taskset list such as "0-3" or "0,2,4"."""
    count = 0
    for part in cpus.split(","):
        first, _, last = part.partition("-")
        count += int(last or first) - int(first) + 1
    return count


def spread(values, fmt):
    return (fmt % statistics.median(values)) + " (" + (fmt % min(values)) + "-" + (fmt % max(values)) + ")"


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--build", default="build")
    parser.add_argument("--baseline", help="an earlier morlac binary, run beside the current one")
    parser.add_argument("--baseline-floor", help="an earlier hello_floor binary, run beside the current one")
    parser.add_argument("--passes", type=int, default=5)
    parser.add_argument("--seconds", type=int, default=5)
    parser.add_argument("--connections", default="1,8,64")
    parser.add_argument("--server-cpus", default="0-3")
    parser.add_argument("--wrk-cpus", default="4-7")
    parser.add_argument("--no-node", action="store_true")
    parser.add_argument("--requests", type=int, default=1_000_000,
                        help="then the REST server's memory over this many more requests (0: none)")
    parser.add_argument("--route", choices=["hello", "produto"], default="hello")
    parser.add_argument("--node-modules", default=os.path.join("build", "bench", "rest", "node"),
                        help="where better-sqlite3 is installed for --route produto")
    args = parser.parse_args()
    here = os.path.dirname(os.path.abspath(__file__))
    morlac = os.path.join(args.build, "src", "cli", "morlac")
    floor = os.path.join(args.build, "bench", "rest", "hello_floor")
    served = os.path.join(here, "served.prw")
    scratch = tempfile.mkdtemp(prefix="morlac-rest-bench-")
    env = dict(os.environ, ZELVO_DB=os.path.join(scratch, "bench.db"))
    cpus = args.server_cpus
    # The floor runs as many threads as the servers' processors.
    floor_threads = str(cpu_count(cpus) if cpus else len(os.sched_getaffinity(0)))
    route, script = args.route, None
    envs = {}
    if route == "produto":
        # One database made by the program, copied for each server.
        script = os.path.join(here, "products.lua")
        made = os.path.join(scratch, "made.db")
        subprocess.run([morlac, "run", served], env=dict(env, ZELVO_DB=made, REST_SETUP="1"), check=True)
        for name in ("node", "REST before", "REST"):
            copy = os.path.join(scratch, name.replace(" ", "-") + ".db")
            shutil.copy(made, copy)
            envs[name] = dict(env, ZELVO_DB=copy)
    servers = []
    if route == "hello":
        servers.append(Served("floor", lambda port: [floor, str(port), floor_threads], env, cpus))
        if args.baseline_floor:
            servers.append(Served("floor before", lambda port: [args.baseline_floor, str(port), floor_threads], env,
                                  cpus))
    if not args.no_node:
        node = shutil.which("node")
        if node and route == "produto":
            modules = os.path.abspath(args.node_modules)
            install_better_sqlite3(modules)
            node_env = dict(envs["node"], NODE_PATH=os.path.join(modules, "node_modules"))
            servers.append(Served("node sqlite", lambda port: [node, os.path.join(here, "node_products.js")],
                                  node_env, cpus, route))
        elif node:
            servers.append(Served("node http", lambda port: [node, os.path.join(here, "node_hello.js")], env, cpus))
        else:
            print("node is not installed: Node's server is left out")
    if args.baseline:
        servers.append(Served("REST before", lambda port: [args.baseline, "run", served], envs.get("REST before", env),
                              cpus, route))
    servers.append(Served("REST", lambda port: [morlac, "run", served], envs.get("REST", env), cpus, route))
    try:
        for server in servers:
            wait_port(server.port)
            warm = wrk(server.url(), 4, 2, args.wrk_cpus, script)
            server.answered += warm["total"]
            server.memory.append((server.answered, rss_kib(server.process.pid)))
        connections = [int(c) for c in args.connections.split(",")]
        results = {(s.name, c): [] for s in servers for c in connections}
        for n in range(args.passes):
            for c in connections:
                order = servers[n % len(servers):] + servers[:n % len(servers)]
                for server in order:
                    outcome = wrk(server.url(), c, args.seconds, args.wrk_cpus, script)
                    server.answered += outcome["total"]
                    if outcome["non2xx"] or outcome["socket"]:
                        print("%s at %d connections: non-2xx %d, socket errors %s" %
                              (server.name, c, outcome["non2xx"], outcome["socket"] or "none"))
                    results[(server.name, c)].append(outcome)
            for server in servers:
                server.memory.append((server.answered, rss_kib(server.process.pid)))
            print("pass %d of %d done" % (n + 1, args.passes), file=sys.stderr)
        print("servers on processors %s, wrk on %s; %d passes of %d s; median (lowest-highest)" %
              (cpus, args.wrk_cpus, args.passes, args.seconds))
        print("%-12s %5s %26s %24s" % ("server", "conns", "requests/s", "p99 ms"))
        for c in connections:
            for server in servers:
                runs = results[(server.name, c)]
                print("%-12s %5d %26s %24s" % (server.name, c, spread([r["rate"] for r in runs], "%.0f"),
                                                spread([r["p99"] for r in runs], "%.2f")))
        print("resident memory (KiB) by requests answered:")
        for server in servers:
            print("  %-12s " % server.name + ", ".join("%d: %d" % m for m in server.memory))
        rest = servers[-1]
        if args.requests:
            # The REST server on until it has answered that many requests,
            # its memory read after every chunk.
            start = rest.answered
            samples = [(rest.answered, rss_kib(rest.process.pid))]
            while rest.answered - start < args.requests:
                rest.answered += wrk(rest.url(), 64, 10, args.wrk_cpus, script)["total"]
                samples.append((rest.answered, rss_kib(rest.process.pid)))
            print("REST, resident memory (KiB) over %d more requests: " % (rest.answered - start) +
                  ", ".join("%d: %d" % m for m in samples))
        before, after = idle_connections(rest.port, rest.process.pid, 1000)
        print("REST, 1,000 idle keep-alive connections: RSS %d KiB -> %d KiB (%.1f KiB each)" %
              (before, after, (after - before) / 1000))
    finally:
        for server in servers:
            server.process.terminate()
            server.process.wait()
        shutil.rmtree(scratch, ignore_errors=True)


if __name__ == "__main__":
    sys.exit(main())
