// A program that starts a background job and ends does not finish before the
// job has: the job prints only after the parent's last statement let it go.
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    Local aGate := {.F.}
    ConOut(StartJob("Late", "env", .F., aGate))                     // expect: .T.
    ConOut("parent done")                                           // expect: parent done
    aGate[1] := .T.
    // expect: job done
Return

Function Late(aGate)
    Do While !aGate[1]
        Sleep(1)
    EndDo
    Sleep(50)
    ConOut("job done")
Return
