// Branches whose last statement steps a variable, then jumps on past the
// rest of their IF or DO CASE: numbers, a date, a captured variable and a
// private stepped there, branches nested in branches and in a DO WHILE
// (whose back edge the jumps end on), and steps of a text, Nil, a logical,
// a fraction and a negative number.
// expect: cases 30 50 -20 10
// expect: nested 4 4 2 5
// expect: dates 20240106 20240109 4
// expect: captured 6 4 10
// expect: while 7 3 10
// expect: others text2 1 3 3.5 -1
User Function Main()
    Local i, nKind, nA := 0, nB := 0, nC := 0, nD := 0
    Local dDue := SToD("20240101"), dOther := SToD("20240101"), nDays := 0
    Local nSeen := 0, bSeen, nOdd := 0, nEven := 0, nCount := 0, aValues, cOut
    Private nPriv := 0
    For i := 1 To 20
        nKind := i % 4
        Do Case
        Case nKind == 0
            nA += 6
        Case nKind == 1
            nB += 10
        Case nKind == 2
            nC -= 4
        Otherwise
            nD++
            nD++
        EndCase
    Next
    ConOut("cases", nA, nB, nC, nD)
    nA := nB := nC := nD := 0
    For i := 1 To 10
        If i % 2 == 0
            If i % 3 == 0
                nA += 4
            Else
                nB++
            EndIf
        ElseIf i > 6
            nC++
        Else
            nD++
            nD++
        EndIf
    Next
    ConOut("nested", nA, nB, nC, nD - 1)
    For i := 1 To 9
        If i % 2 == 1
            dDue++
        Else
            dOther += 2
            nDays++
        EndIf
    Next
    ConOut("dates", DToS(dDue), DToS(dOther), nDays)
    bSeen := {|| nSeen}
    For i := 1 To 10
        If i <= 6
            nSeen++
        Else
            nPriv++
        EndIf
    Next
    ConOut("captured", Eval(bSeen), nPriv, nSeen + nPriv)
    i := 0
    While i < 10
        i++
        If i % 3 == 0
            nEven++
        Else
            nOdd++
        EndIf
        nCount := nOdd + nEven
    EndDo
    ConOut("while", nOdd, nEven, nCount)
    aValues := {"text", Nil, .T., 2.5, -3}
    cOut := ""
    For i := 1 To Len(aValues)
        nA := aValues[i]
        If i % 2 == 0
            nA++
        Else
            nA += 2
        EndIf
        cOut += " " + cValToChar(nA)
    Next
    ConOut("others" + cOut)
Return
