"""The end of a database test script: its failures printed (a morlac
process that died of a signal unasked among them, see checklist.py), its
exit status."""
import concurrent.futures
import os
import subprocess
import sys

sys.path.insert(0, os.path.dirname(os.path.dirname(os.path.abspath(__file__))))
from checklist import deaths  # noqa: E402


def case_folder(tmp, name):
    """A new folder for one case: its path, the database file in it, and a
    function that writes a source into it and answers the source's path."""
    folder = os.path.join(tmp, name.replace(" ", "-").replace("'", ""))
    os.mkdir(folder)

    def source(file, text):
        path = os.path.join(folder, file)
        with open(path, "w") as f:
            f.write(text)
        return path

    return folder, os.path.join(folder, "t.db"), source


def report(failures):
    failures = list(failures) + ["morlac died of a signal: " + death for death in deaths()]
    for failure in failures:
        print("FAIL:", failure)
    print("%d failed" % len(failures))
    return 1 if failures else 0


def run_at_once(checks, workers=4):
    """Runs each check (name: a function answering its failures) beside the
    others, prints each one's outcome as it ends; answers every failure."""
    failures = []
    with concurrent.futures.ThreadPoolExecutor(max_workers=workers) as pool:
        futures = {pool.submit(check): name for name, check in checks.items()}
        for future in concurrent.futures.as_completed(futures):
            try:
                found = future.result()
            except (RuntimeError, subprocess.SubprocessError, OSError) as e:
                found = ["%s: %s" % (futures[future], e)]
            print("%s: %s" % (futures[future], "ok" if not found else "FAILED"), flush=True)
            failures.extend(found)
    return failures
