// An MDI job runs its start function with the session parameter as its one
// argument, or with none when there is no parameter; any other type runs the
// connect function with none. Each job starts the next, so they print in order.
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    ManualJob(" J ", "env", "mdi", " Step1 ", "Unused", , "p")
Return

Function Step1(cSession)
    ConOut("step1", PCount(), cSession)                             // expect: step1 1 p
    ManualJob("J", , "MDI", "Step2", "Unused")
Return

Function Step2(cSession)
    ConOut("step2", PCount())                                       // expect: step2 0
    ManualJob("J", , "Web", "Unused", "Step3", , "p")
Return

Function Step3(cSession)
    ConOut("step3", PCount())                                       // expect: step3 0
Return
