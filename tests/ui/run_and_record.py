#!/usr/bin/env python3
"""run_and_record.py DIR COMMAND...: runs the command on this terminal and
records in DIR what a test reads afterwards: "status" (the exit status, or
minus the number of the signal that ended it) and the terminal's settings
before and after ("stty-before", "stty-after"). The command gets the default
actions for the interrupt and quit signals; this wrapper ignores them, so it
outlives a command that Ctrl-C ends. It then waits to be killed with its
terminal: a pane whose process is gone does not always keep its last screen."""
import os
import signal
import subprocess
import sys


def settings():
    return subprocess.run(["stty", "-g"], stdin=sys.stdin, capture_output=True, text=True).stdout


def main():
    folder, command = sys.argv[1], sys.argv[2:]
    with open(os.path.join(folder, "stty-before"), "w") as f:
        f.write(settings())
    signal.signal(signal.SIGINT, signal.SIG_IGN)
    signal.signal(signal.SIGQUIT, signal.SIG_IGN)

    def defaults():
        signal.signal(signal.SIGINT, signal.SIG_DFL)
        signal.signal(signal.SIGQUIT, signal.SIG_DFL)

    status = subprocess.run(command, preexec_fn=defaults).returncode
    with open(os.path.join(folder, "stty-after"), "w") as f:
        f.write(settings())
    # Written last: its presence tells the test that everything is recorded.
    with open(os.path.join(folder, "status.tmp"), "w") as f:
        f.write(str(status))
    os.rename(os.path.join(folder, "status.tmp"), os.path.join(folder, "status"))
    signal.pause()


if __name__ == "__main__":
    main()
