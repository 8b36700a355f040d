#!/usr/bin/env python3
"""Program code runs off its starting thread only through the VM core's one
entry point (src/vm/workers.h): every other place in src/ that starts a
thread is listed here with what its thread does, none of which runs a VM.
A new place that starts a thread fails this check until it is reviewed and
listed, or goes through the entry point."""
import os
import re
import sys

ROOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "src")

# Where threads start (how many starts in the file), and why none of them
# runs program code.
REVIEWED = {
    "vm/workers.cpp": (1, "the entry point itself"),
    "http/server.cpp": (2, "the loops' threads read, route and write, and run a REST request in place through the "
                           "entry point; the rescuer serves a loop whose thread runs one, and runs no program code"),
    "webui/web_server.cpp": (1, "the session reaper: cancels workers, touches no value"),
    "dap/debug_port.cpp": (2, "the debug port's socket threads: protocol only, the session runs on its worker"),
    "cli/driver.cpp": (2, "the source watcher (compiles and links) and `check`'s workers (front end only)"),
    "support/large_stack.cpp": (1, "the front end on a large stack, waited for by its caller"),
    "host/os_misc.cpp": (1, "a name lookup with a deadline"),
    "host/processes.cpp": (1, "the reaper of child processes"),
    "peer/transport.cpp": (1, "the peer's datagram listener"),
    "peer/chat_bridge.cpp": (1, "the chat store's protocol loop"),
    "ml/products.cpp": (1, "tensor kernels over plain floats"),
    "ml/quant_kernels.cpp": (1, "tensor kernels over plain floats"),
}

STARTS = re.compile(r"std::thread\s*[({]|std::jthread|std::async\s*\(|pthread_create\s*\("
                    r"|\b\w*(?:threads|workers)\w*\.emplace_back\(")


def main():
    unreviewed = []
    for folder, _, files in os.walk(ROOT):
        for name in files:
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(folder, name)
            relative = os.path.relpath(path, ROOT).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            starts = len(STARTS.findall(text))
            if starts != REVIEWED.get(relative, (0, ""))[0]:
                unreviewed.append((relative, starts))
    stale = [path for path in REVIEWED if not os.path.exists(os.path.join(ROOT, path))]
    for path, starts in unreviewed:
        print("FAIL %s starts threads in %d places, not as reviewed: run program code through vm/workers.h, or "
              "review the places and list them here" % (path, starts))
    for path in stale:
        print("FAIL %s is listed but no longer exists" % path)
    print("%d places reviewed, %d unreviewed, %d stale" % (len(REVIEWED), len(unreviewed), len(stale)))
    return 1 if unreviewed or stale else 0


if __name__ == "__main__":
    sys.exit(main())
