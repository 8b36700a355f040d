"""Runs the real morlac binary inside a detached tmux session of 80x24 and
drives it like a person at the keyboard: send keys, wait for the screen,
read the exit status. Each Pane has its own tmux server on a private socket,
so tests never touch a user's sessions and run headless."""
import os
import re
import shlex
import subprocess
import sys
import time

COLUMNS, ROWS = 80, 24
WAIT = 120.0  # seconds a screen may take to show what a test waits for (a hang guard)


class Failure(Exception):
    pass


class Pane:
    def __init__(self, tmp, command, env=None):
        """Starts `command` (a list of words) under run_and_record.py, which
        keeps its exit status and the terminal's settings in `tmp`."""
        self.tmp = tmp
        self.socket = os.path.join(tmp, "tmux.sock")
        conf = os.path.join(tmp, "tmux.conf")
        with open(conf, "w") as f:
            # The pane stays after its process ends, so the status and the
            # last screen can be read; no status line takes a row.
            f.write("set -g remain-on-exit on\nset -g status off\nset -g history-limit 10000\n")
        recorder = os.path.join(os.path.dirname(os.path.abspath(__file__)), "run_and_record.py")
        line = " ".join(shlex.quote(w) for w in [sys.executable, recorder, tmp, *command])
        args = ["new-session", "-d", "-x", str(COLUMNS), "-y", str(ROWS)]
        for name, value in (env or {}).items():
            args += ["-e", f"{name}={value}"]
        self.tmux("-f", conf, *args, line)

    def tmux(self, *args):
        done = subprocess.run(["tmux", "-S", self.socket, *args], capture_output=True, text=True)
        if done.returncode != 0:
            raise Failure(f"tmux {' '.join(args)}: {done.stderr.strip()}")
        return done.stdout

    def screen(self, escapes=False, history=False):
        args = ["capture-pane", "-p"]
        if escapes:
            args.append("-e")
        if history:
            args += ["-S", "-"]
        return self.tmux(*args)

    def keys(self, *names):
        """tmux key names (Enter, Up, C-a, BSpace, ...) or literal words."""
        self.tmux("send-keys", *names)

    def text(self, literal):
        self.tmux("send-keys", "-l", literal)

    def raw(self, data):
        """Exact bytes, as a terminal would send them."""
        self.tmux("send-keys", "-H", *[f"{b:02x}" for b in data])

    def wait_for(self, pattern, history=False, timeout=WAIT):
        """The screen once it matches the regular expression."""
        regex = re.compile(pattern, re.M)
        deadline = time.monotonic() + timeout
        while True:
            shown = self.screen(history=history)
            if regex.search(shown):
                return shown
            if time.monotonic() > deadline:
                raise Failure(f"timed out waiting for {pattern!r}; screen:\n{shown}")
            time.sleep(0.05)

    def value(self, label, timeout=WAIT):
        """The text after `label` on the screen, once such a line shows."""
        shown = self.wait_for("^" + re.escape(label) + "(.*)$", history=True, timeout=timeout)
        return re.findall("^" + re.escape(label) + "(.*)$", shown, re.M)[-1]

    def wait_raw(self, timeout=WAIT):
        """Until the program has its terminal in raw mode (no line editing by
        the terminal), so keys sent now reach it as keys."""
        tty = self.format("pane_tty")
        deadline = time.monotonic() + timeout
        while True:
            mode = subprocess.run(["stty", "-F", tty, "-a"], capture_output=True, text=True).stdout
            if "-icanon" in mode.split():
                return
            if time.monotonic() > deadline:
                raise Failure("the program did not enter raw mode; screen:\n" + self.screen())
            time.sleep(0.02)

    def format(self, name):
        return self.tmux("display-message", "-p", "#{" + name + "}").strip()

    def wait_exit(self, timeout=WAIT):
        """The exit status; minus the signal's number when one ended it."""
        path = os.path.join(self.tmp, "status")
        deadline = time.monotonic() + timeout
        while not os.path.exists(path):
            if time.monotonic() > deadline:
                raise Failure("the program did not end; screen:\n" + self.screen())
            time.sleep(0.05)
        with open(path) as f:
            return int(f.read())

    def terminal_restored(self):
        """Whether the terminal's settings after the run equal those before."""
        with open(os.path.join(self.tmp, "stty-before")) as f:
            before = f.read()
        with open(os.path.join(self.tmp, "stty-after")) as f:
            return f.read() == before

    def pid(self):
        """The process id of the command (the recorder's child)."""
        recorder = int(self.format("pane_pid"))
        deadline = time.monotonic() + WAIT
        while True:
            with open(f"/proc/{recorder}/task/{recorder}/children") as f:
                children = f.read().split()
            if children:
                return int(children[0])
            if time.monotonic() > deadline:
                raise Failure("the command did not start")
            time.sleep(0.05)

    def close(self):
        subprocess.run(["tmux", "-S", self.socket, "kill-server"], capture_output=True)

    def __enter__(self):
        return self

    def __exit__(self, *exc):
        self.close()
