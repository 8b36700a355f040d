// At most 1,000 background jobs run at once: the 1,001st is refused while
// they run (STARTJOB's refusal is an error the program catches), and the
// count stays at 1,000; a waited-for job still runs; once jobs end, a new
// one can start.
// env: ZELVO_DB={tmp}/jobs.db
User Function Main()
    Local aGate := {.F.}, i, nStarted := 0, oErr
    For i := 1 To 1000
        If SmartJob("Hold", , , aGate)
            nStarted++
        EndIf
    Next
    ConOut(nStarted)                                                // expect: 1000
    ConOut(SmartJob("Hold", , , aGate), SmartJob("Quick"))          // expect: .F. .F.
    Try
        StartJob("Quick", "env", .F.)
        ConOut("not reached")
    Catch oErr
        ConOut("refused:", oErr:Description)                        // expect: refused: max concurrent jobs exceeded (1000)
    EndTry
    ConOut(StartJob("Quick", "env", .T., "waited"))                 // expect: waited
    // expect: .T.
    aGate[1] := .T.
    Do While !SmartJob("Quick")
        Sleep(1)
    EndDo
    ConOut("started again")                                         // expect: started again
Return

Function Hold(aGate)
    Do While !aGate[1]
        Sleep(100)
    EndDo
Return

Function Quick(cText)
    If cText != Nil
        ConOut(cText)
    EndIf
Return
