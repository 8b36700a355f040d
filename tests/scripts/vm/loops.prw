// FOR with a negative step, a loop that never runs, WHILE with LOOP and
// EXIT, DO CASE with OTHERWISE, EXIT from a DO CASE inside a WHILE, and
// WHILE !cond.
// expect: 10,7,4,1,
// expect: -2
// expect: 1
// expect: 1 3 5 7
// expect: one
// expect: two or three
// expect: two or three
// expect: other
// expect: left at 3
// expect: 1-1 2-1 3-1
// expect: 55
// expect: not until 3, then .T.
User Function Main()
    Local i, j, cOut := "", nSum := 0
    For i := 10 To 1 Step -3
        cOut := cOut + i + ","
    Next
    ConOut(cOut)
    ConOut(i)
    For i := 1 To 0
        ConOut("never")
    Next
    ConOut(i)

    i := 0
    cOut := ""
    While .T.
        i++
        If i % 2 == 0
            Loop
        EndIf
        If i > 7
            Exit
        EndIf
        cOut += iif(cOut == "", "", " ") + i
    EndDo
    ConOut(cOut)

    For i := 1 To 4
        Do Case
        Case i == 1
            ConOut("one")
        Case i == 2 .Or. i == 3
            ConOut("two or three")
        Otherwise
            ConOut("other")
        EndCase
    Next

    i := 0
    While i < 10
        i++
        Do Case
        Case i == 3
            Exit
        EndCase
    EndDo
    ConOut("left at " + i)

    cOut := ""
    For i := 1 To 3
        For j := 1 To 3
            If j > 1
                Exit
            EndIf
            cOut += iif(i == 1, "", " ") + i + "-" + j
        Next
    Next
    ConOut(cOut)

    For i := 1 To 10
        nSum += i
    Next i
    ConOut(nSum)

    // WHILE !cond jumps on the condition itself (no NOT of its own).
    i := 0
    While !(i >= 3)
        i++
    EndDo
    ConOut("not until " + i + ", then " + cValToChar(!(i < 3)))
Return
