// A job starts with the file's STATIC variables as the program's start
// gives them: their declared values, computed afresh on the job's VM, never
// the parent's current ones nor Nil.
// env: ZELVO_DB={tmp}/jobs.db
Static nCalls := 5
Static aLog := {}
Static cRelease := "v" + LTrim(Str(2))

User Function Main()
    Local aOut := {}, aDone := {.F.}
    nCalls := 100
    AAdd(aLog, "parent")
    StartJob("Tally", "env", .T., aOut)
    ConOut(aOut[1], aOut[2], aOut[3])                               // expect: 6 1 v2
    StartJob("Tally", "env", .F., aOut, aDone)
    Do While !aDone[1]
        Sleep(1)
    EndDo
    ConOut(aOut[4], aOut[5], aOut[6])                               // expect: 6 1 v2
    ConOut(nCalls, Len(aLog))                                       // expect: 100 1
Return

Function Tally(aOut, aDone)
    nCalls++
    AAdd(aLog, "job")
    AAdd(aOut, nCalls)
    AAdd(aOut, Len(aLog))
    AAdd(aOut, cRelease)
    If aDone != Nil
        aDone[1] := .T.
    EndIf
Return
