#!/usr/bin/env python3
"""Program code runs off its starting thread only through the VM core's one
entry point (src/vm/workers.h): every other place in src/ that starts a
thread is listed here with what its thread does, none of which runs a VM.
A new place that starts a thread fails this check until it is reviewed and
listed, or goes through the entry point.

A thread starts wherever one is made with something to run: a temporary
(`std::thread(f)`), a named one (`std::thread t(f)`), one made in place in a
container of threads whatever its name (`pool.emplace_back(f)`), one a
member initializer starts (`: listener_(f)`), one made on the heap
(`std::make_unique<std::thread>(f)`), `std::async` and `pthread_create`;
for std::thread, std::jthread and names given to either. The matcher is
checked first against a table of such places."""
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
    "support/freed_memory.cpp": (1, "gives the allocator's free memory back to the system; touches no value"),
    "host/os_misc.cpp": (1, "a name lookup with a deadline"),
    "vm/console_writer.cpp": (1, "the console writer's flusher: writes what is held to standard output and ends "
                                 "the process at a stop; touches no value"),
    "host/processes.cpp": (1, "the reaper of child processes"),
    "vm/engine_ticks.cpp": (1, "the ticker: sets a bit in the attention word of each VM that holds a database "
                               "engine; touches no value and no engine"),
    "peer/transport.cpp": (1, "the peer's datagram listener"),
    "peer/chat_bridge.cpp": (1, "the chat store's protocol loop"),
    "ml/products.cpp": (1, "tensor kernels over plain floats"),
    "ml/quant_kernels.cpp": (1, "tensor kernels over plain floats"),
}

SOURCE_SUFFIXES = (".cpp", ".cc", ".h", ".hpp", ".inc")

# Each snippet and the thread starts it holds: the matcher must count these.
SAMPLES = [
    ("t = std::thread([] {});", 1),
    ("std::thread t(run, 1);", 1),
    ("std::thread t{run};", 1),
    ("std::jthread t([] {});", 1),
    ("auto t = std::jthread{run};", 1),
    ("std::thread t; std::thread u{}; std::thread v();", 0),
    ("std::vector<std::thread> pool; pool.emplace_back(run); pool.reserve(4);", 1),
    ("std::deque<std::jthread> crew;\nvoid f() { crew.emplace_back([] {}); }", 1),
    ("std::vector<std::thread>& out) { out.emplace_back(run); out.push_back(std::thread(run)); }", 2),
    ("std::vector<int> pool; pool.emplace_back(1);", 0),
    ("std::unique_ptr<std::thread> p = std::make_unique<std::thread>(run);", 1),
    ("auto p = new std::thread(run);", 1),
    ("std::thread listener_;\nServer::Server() : port_(1), listener_([this] { listen(); }) {}", 1),
    ("using Runner = std::thread;\nRunner r(run);\nstd::vector<Runner> rs; rs.emplace_back(run);", 2),
    ("auto f = std::async(std::launch::async, run);", 1),
    ("pthread_create(&id, nullptr, main, arg);", 1),
    ("// std::thread t(run);\n/* std::async(run) */ const char* s = \"std::thread(run)\";", 0),
    ("for (std::thread& t : pool) t.join(); unsigned n = std::thread::hardware_concurrency();", 0),
]


def strip_comments_and_strings(text):
    """The text with comments removed and string and character literals
    emptied, so that words inside them count for nothing."""
    return re.sub(r'//[^\n]*|/\*.*?\*/|R"([^(\s]*)\(.*?\)\1"|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])*\'',
                  lambda m: "" if m.group(0).startswith("/") else '""', text, flags=re.S)


def thread_aliases(text):
    """Names the text gives std::thread or std::jthread."""
    return re.findall(r"\busing\s+(\w+)\s*=\s*std::j?thread\s*;|\btypedef\s+std::j?thread\s+(\w+)\s*;", text)


def count_starts(text, aliases=()):
    """How many places in `text` (comments and strings already stripped)
    start a thread, given the extra names of thread types in `aliases`."""
    types = ["std::thread", "std::jthread"] + [re.escape(a) for a in aliases]
    thread = r"(?:%s)\b" % "|".join(r"\b" + t if t[0].isalnum() else t for t in types)
    # Something to run between the brackets, not an empty pair.
    args = r"\s*(?:\((?!\s*\))|\{(?!\s*\}))"
    starts = 0
    # A temporary, a named thread, or one made on the heap.
    starts += len(re.findall(thread + r"(?!\s*::)(?:\s+\w+)?" + args, text))
    starts += len(re.findall(r"\bmake_(?:unique|shared)\s*<\s*" + thread + r"\s*>" + args, text))
    # Threads made in place in a container of threads, whatever its name.
    containers = set(re.findall(r"<\s*" + thread + r"\s*(?:,[^<>]*)?>\s*&?\s*(\w+)", text))
    for name in containers:
        starts += len(re.findall(r"(?<![\w.])(?:\w+\s*(?:\.|->)\s*)*" + re.escape(name) +
                                 r"\s*(?:\.|->)\s*emplace(?:_back|_front)?\s*\((?!\s*\))", text))
    # Members declared bare and started by a constructor's initializer list.
    members = set(re.findall(thread + r"\s+(\w+)\s*;", text))
    for name in members:
        starts += len(re.findall(r"[:,]\s*" + re.escape(name) + args, text))
    starts += len(re.findall(r"\bstd::async\s*\(", text))
    starts += len(re.findall(r"\bpthread_create\s*\(", text))
    return starts


def check_matcher():
    """The samples whose count the matcher gets wrong."""
    wrong = []
    for snippet, expected in SAMPLES:
        text = strip_comments_and_strings(snippet)
        aliases = [a or b for a, b in thread_aliases(text)]
        got = count_starts(text, aliases)
        if got != expected:
            wrong.append((snippet, expected, got))
    return wrong


def read_sources():
    sources = {}
    for folder, _, files in os.walk(ROOT):
        for name in files:
            if name.endswith(SOURCE_SUFFIXES):
                path = os.path.join(folder, name)
                relative = os.path.relpath(path, ROOT).replace(os.sep, "/")
                with open(path, encoding="utf-8", errors="replace") as f:
                    sources[relative] = strip_comments_and_strings(f.read())
    return sources


def main():
    wrong = check_matcher()
    for snippet, expected, got in wrong:
        print("FAIL the matcher counts %d thread starts, not %d, in: %s" % (got, expected, snippet))
    if wrong:
        return 1
    sources = read_sources()
    aliases = sorted({a or b for text in sources.values() for a, b in thread_aliases(text)})
    unreviewed = []
    for relative, text in sorted(sources.items()):
        # A container or member declared in the file's own header counts too.
        stem, suffix = os.path.splitext(relative)
        header = sources.get(stem + ".h", "") if suffix != ".h" else ""
        starts = count_starts(header + "\n" + text, aliases) - count_starts(header, aliases)
        if starts != REVIEWED.get(relative, (0, ""))[0]:
            unreviewed.append((relative, starts))
    stale = [path for path in REVIEWED if path not in sources]
    for path, starts in unreviewed:
        print("FAIL %s starts threads in %d places, not as reviewed: run program code through vm/workers.h, or "
              "review the places and list them here" % (path, starts))
    for path in stale:
        print("FAIL %s is listed but no longer exists" % path)
    print("%d places reviewed, %d unreviewed, %d stale" % (len(REVIEWED), len(unreviewed), len(stale)))
    return 1 if unreviewed or stale else 0


if __name__ == "__main__":
    sys.exit(main())
