// FINALLY runs on every way out of a TRY: normal end, error, EXIT, LOOP and
// RETURN.
// expect: body
// expect: finally 1
// expect: end 1
// expect: catch division by zero
// expect: finally 2
// expect: end 2
// expect: finally 3
// expect: end 3
// expect: finally 4
// expect: returned 4
// expect: finally 5
// expect: finally 5
// expect: end 5
User Function Main()
    Local nMode
    For nMode := 1 To 5
        ConOut(Attempt(nMode))
    Next
Return

Static Function Attempt(nMode)
    Local i, oErr, n
    For i := 1 To 2
        Try
            If nMode == 1 .And. i == 1
                ConOut("body")
            ElseIf nMode == 2 .And. i == 1
                n := 1 / 0
            ElseIf nMode == 3
                Exit
            ElseIf nMode == 4
                Return "returned " + nMode
            ElseIf nMode == 5
                Loop
            EndIf
        Catch oErr
            ConOut("catch " + oErr)
        Finally
            If i == 1 .Or. nMode == 5
                ConOut("finally " + nMode)
            EndIf
        EndTry
    Next
Return "end " + nMode
