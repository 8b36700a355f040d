// A waited-for job's uncaught error ends the caller's run, even inside TRY.
// expect runtime error: boom
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    Local oErr
    ConOut("before")                                                // expect: before
    Try
        StartJob("Boom", "env", .T.)
    Catch oErr
        ConOut("caught")
    EndTry
    ConOut("not reached")
Return

Function Boom()
    UserException("boom")
Return
