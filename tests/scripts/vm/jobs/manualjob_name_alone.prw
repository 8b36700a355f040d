// Skipped arguments are empty, not the text Nil: a job name alone has no
// target function.
// expect runtime error: ManualJob(J): no target function for job type ""
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    ManualJob("J")
Return

Function Nil()
    ConOut("must not run")
Return
