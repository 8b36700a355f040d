#!/usr/bin/env python3
"""Writers beside readers that never pause: four writer programs append to
SA1 (RecLock(.T.), two fields, MsUnlock: a commit each) for --seconds while
four reader programs read the same table without a pause: two walk it from
the top over and over (DbGoTop, DbSkip to EOF), one looks records up by
number (DbGoTo), one seeks codes in an order (DbSeek). Beside them, in the
same run, their floor: the same writers beside the same reads made through
the sqlite3 C API (bench/db/busy_reader_floor.cpp), as programs that use
SQLite directly make them. Prints the writes the writers made, the reads
the readers made, and the largest -wal file seen (polled every 5 ms); the
ratio of the writers' writes beside morlac's readers to theirs beside the
floor's.

  python3 bench/db/busy_readers.py --morlac build/src/cli/morlac \\
      --floor build/bench/db/busy_reader_floor --seconds 60 --repeat 3

--morlac may be given more than once to set builds side by side; each
set-up runs on a fresh copy of the table, by turns, --repeat times (each
figure keeps its best run: the most writes, the smallest log).
"""
import argparse
import os
import shutil
import subprocess
import tempfile
import time

from idle_reader import LogWatch, write

ROWS = 100000
WRITERS = 4

SETUP = """
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 8, 0}, {"A1_NOME", "C", 30, 0}, {"A1_SALDO", "N", 12, 2}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_SALDO) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL " + ;
              "SELECT i + 1 FROM n WHERE i < %(rows)d) SELECT printf('%%06d', i), 'CLIENTE ' || i, i FROM n")
    DbSelectArea("SA1")
    OrdCreate("SA1", "SA1COD", "A1_COD")
Return
"""

# Each waits for "go", then works until "stop" and prints what it made.
WRITER = """
User Function Main()
    Local nWrites := 0
    DbSelectArea("SA1")
    MemoWrit("%(folder)s/ready-w%(who)d", "ready")
    While !File("%(folder)s/go")
        Sleep(1)
    EndDo
    While nWrites %% 50 != 0 .Or. !File("%(folder)s/stop")
        RecLock("SA1", .T.)
        SA1->A1_COD := "W%(who)d" + StrZero(nWrites, 6)
        SA1->A1_NOME := "NOVO " + cValToChar(nWrites)
        MsUnlock()
        nWrites++
    EndDo
    ConOut(nWrites)
Return
"""

READERS = {
    "walk": """
User Function Main()
    Local nReads := 0
    DbSelectArea("SA1")
    MemoWrit("%(ready)s", "ready")
    While nReads == 0 .Or. !File("%(stop)s")
        DbGoTop()
        While !Eof()
            nReads++
            DbSkip()
        EndDo
    EndDo
    ConOut(nReads)
Return
""",
    "goto": """
User Function Main()
    Local nReads := 0, nAt := 12345
    DbSelectArea("SA1")
    MemoWrit("%(ready)s", "ready")
    While nReads %% 200 != 0 .Or. !File("%(stop)s")
        nAt := (nAt * 48271) %% 2147483647
        DbGoTo(nAt %% %(rows)d + 1)
        nReads++
    EndDo
    ConOut(nReads)
Return
""",
    "seek": """
User Function Main()
    Local nReads := 0, nAt := 12345
    DbSelectArea("SA1")
    OrdCreate("SA1", "SA1COD", "A1_COD")
    MemoWrit("%(ready)s", "ready")
    While nReads %% 200 != 0 .Or. !File("%(stop)s")
        nAt := (nAt * 48271) %% 2147483647
        DbSeek(StrZero(nAt %% %(rows)d + 1, 6))
        nReads++
    EndDo
    ConOut(nReads)
Return
""",
}
KINDS = ["walk", "walk", "goto", "seek"]


def wait_for(path, procs, seconds=120):
    deadline = time.time() + seconds
    while not os.path.exists(path):
        if time.time() > deadline or any(p.poll() is not None for p in procs):
            raise RuntimeError("%s did not appear" % path)
        time.sleep(0.01)


def run_once(readers, morlac, floor, folder, source_db, seconds):
    """One set-up: the writers (morlac) beside readers of `readers`
    ("morlac" or "floor"). Answers (writes, reads, largest log)."""
    db = os.path.join(folder, "shared.db")
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    shutil.copy(source_db, db)
    procs = []
    outputs = []
    try:
        for i, kind in enumerate(KINDS):
            ready = os.path.join(folder, "ready-r%d" % i)
            stop = os.path.join(folder, "stop")
            if readers == "floor":
                cmd = [floor, db, kind, str(ROWS), ready, stop]
            else:
                source = os.path.join(folder, "reader%d.prw" % i)
                write(source, READERS[kind] % {"ready": ready, "stop": stop, "rows": ROWS})
                cmd = [morlac, "run", source, "--db-path", db]
            procs.append(subprocess.Popen(cmd, stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True))
            wait_for(ready, procs)
        writers = []
        for who in range(WRITERS):
            source = os.path.join(folder, "writer%d.prw" % who)
            write(source, WRITER % {"folder": folder, "who": who})
            writers.append(subprocess.Popen([morlac, "run", source, "--db-path", db], stdout=subprocess.PIPE,
                                            stderr=subprocess.PIPE, text=True))
            wait_for(os.path.join(folder, "ready-w%d" % who), writers)
        procs.extend(writers)
        log = LogWatch(db)
        try:
            open(os.path.join(folder, "go"), "w").close()
            time.sleep(seconds)
            open(os.path.join(folder, "stop"), "w").close()
            for p in procs:
                out, err = p.communicate(timeout=300)
                if p.returncode != 0:
                    raise RuntimeError("a program failed: %s" % err)
                outputs.append(out.split())
        finally:
            log.stop()
    finally:
        for p in procs:
            if p.poll() is None:
                p.kill()
    reads = sum(int(o[0]) for o in outputs[:len(KINDS)])
    writes = sum(int(o[0]) for o in outputs[len(KINDS):])
    return writes, reads, log.largest


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--morlac", required=True, action="append")
    parser.add_argument("--floor", required=True)
    parser.add_argument("--seconds", type=float, default=60)
    parser.add_argument("--repeat", type=int, default=1)
    args = parser.parse_args()
    with tempfile.TemporaryDirectory() as tmp:
        source_db = os.path.join(tmp, "source.db")
        setup = os.path.join(tmp, "setup.prw")
        write(setup, SETUP % {"rows": ROWS})
        subprocess.run([args.morlac[0], "run", setup, "--db-path", source_db], check=True, capture_output=True)
        subprocess.run(["sqlite3", source_db, "PRAGMA wal_checkpoint(TRUNCATE)"], check=True, capture_output=True)
        folder = os.path.join(tmp, "run")
        os.mkdir(folder)
        setups = [("floor", args.morlac[0])] + [("morlac", m) for m in args.morlac]
        best = {}
        for turn in range(args.repeat):
            for readers, morlac in setups:
                name = readers if readers == "floor" else morlac
                writes, reads, log = run_once(readers, morlac, args.floor, folder, source_db, args.seconds)
                print("  turn %d %-40s writes %8d  reads %10d  largest log %6.1f MB" %
                      (turn + 1, name, writes, reads, log / 1e6), flush=True)
                old = best.get(name)
                best[name] = (max(writes, old[0]) if old else writes, max(reads, old[1]) if old else reads,
                              min(log, old[2]) if old else log)
        floor = best["floor"]
        print("%d writers beside 4 readers that never pause, %.0f s (best of %d)" % (WRITERS, args.seconds,
                                                                                    args.repeat))
        print("  %-40s %10s %12s %12s %8s" % ("readers", "writes", "reads", "largest log", "writes x"))
        for name, (writes, reads, log) in best.items():
            print("  %-40s %10d %12d %9.1f MB %8.2f" % (name, writes, reads, log / 1e6, writes / floor[0]))


if __name__ == "__main__":
    main()
