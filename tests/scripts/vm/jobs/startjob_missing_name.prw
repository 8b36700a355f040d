// expect runtime error: StartJob: missing function name
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    StartJob("", "env", .T.)
Return
