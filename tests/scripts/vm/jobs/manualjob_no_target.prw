// expect runtime error: ManualJob(J): no target function for job type "WEB"
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    ManualJob(" J ", , " web ", "Fn", "")
Return

Function Fn()
Return
