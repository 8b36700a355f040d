// One SFTP download with the key log-in; bench/net/run.py starts the server,
// makes the file and times this program beside the sftp command.
User Function Main()
    Local nStatus := SFTPDWLD2(GetEnv("BENCH_LOCAL"), GetEnv("BENCH_REMOTE"), GetEnv("BENCH_HOST"), GetEnv("BENCH_USER"))
    ConOut("status", nStatus)
Return
