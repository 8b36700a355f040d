// A background job that fails prints its error line on standard output; the
// parent goes on and ends normally.
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    Local aGate := {.F.}
    ConOut(StartJob("Boom", "env", .F., aGate))                     // expect: .T.
    ConOut("parent goes on")                                        // expect: parent goes on
    aGate[1] := .T.
    // expect: StartJob(Boom) error: boom
Return

Function Boom(aGate)
    Do While !aGate[1]
        Sleep(1)
    EndDo
    UserException("boom")
Return
