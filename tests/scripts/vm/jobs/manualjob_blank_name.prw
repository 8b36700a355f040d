// expect runtime error: ManualJob: missing job name
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    ManualJob("   ", , "MDI", "Fn")
Return

Function Fn()
Return
