// expect runtime error: ManualJob: job name cannot contain comma
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    ManualJob("A,B", , "MDI", "Fn")
Return

Function Fn()
Return
