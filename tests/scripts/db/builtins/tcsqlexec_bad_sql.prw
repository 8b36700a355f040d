// TCSQLEXEC ends the run with the database's message.
// args: run {file} --db-path {tmp}/t.db
// expect runtime error: near "NOT": syntax error
User Function Main()
    TCSqlExec("NOT SQL")
    ConOut("not reached")
Return
