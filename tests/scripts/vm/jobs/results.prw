// Jobs hand results back through the arrays they are given: a waited-for job
// has filled its array when STARTJOB returns; background jobs fill their own
// elements and mark them done. The function's own result is not handed back.
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    Local aOut := {}, aRes := Array(4), aDone := {.F., .F., .F., .F.}, i

    ConOut(StartJob("Fill", "env", .T., aOut, 3), aOut)             // expect: .T. {1, 4, 9}
    ConOut(StartJob("u_fill", "env", .T., aOut, 1, "ignored"), aOut)  // expect: .T. {1, 4, 9, 1}

    For i := 1 To 4
        StartJob("Square", "env", .F., aRes, aDone, i)
    Next
    Do While AScan(aDone, .F.) > 0
        Sleep(1)
    EndDo
    ConOut(aRes)                                                    // expect: {1, 4, 9, 16}
Return

Function Fill(aOut, n)
    Local i
    For i := 1 To n
        AAdd(aOut, i * i)
    Next
Return "not handed back"

Function Square(aRes, aDone, n)
    aRes[n] := n * n
    aDone[n] := .T.
Return n
