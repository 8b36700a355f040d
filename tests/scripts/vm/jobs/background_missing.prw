// A job whose function does not exist fails on its own thread; the starter
// has already answered.
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    ConOut("before")                                                // expect: before
    ManualJob("J", , "WEB", "Unused", " NoSuchFunction ")
    // expect: StartJob(NoSuchFunction) error: function NoSuchFunction not found
Return
