// A block that fails stops the delivery of standard output, not its
// reading: the child writes megabytes more to both streams and still ends,
// and PROCRUN answers its status.
Local nCalls := 0, nErrCalls := 0, n

n := ProcRun("sh", {"-c", "echo first; head -c 3000000 /dev/zero | tr '\0' 'x'; echo; " + ;
                   "head -c 3000000 /dev/zero | tr '\0' 'y' >&2; echo >&2; echo tail; exit 7"}, ;
             {|l| nCalls++, UserException("no more")}, {|l| nErrCalls++, UserException("ignored")})
ConOut(n, nCalls, nErrCalls)                                   // expect: 7 1 1

// A line past 8 MiB stops its stream; lines before it still arrive.
nCalls := 0
n := ProcRun("sh", {"-c", "echo a; head -c 9000000 /dev/zero | tr '\0' 'z'; echo; echo b; exit 5"}, {|l| nCalls++})
ConOut(n, nCalls)                                              // expect: 5 1

// Many short lines with a slow reader: nothing is lost.
nCalls := 0
n := ProcRun("seq", {"1", "20000"}, {|l| nCalls += Val(l)})
ConOut(n, nCalls)                                              // expect: 0 200010000
