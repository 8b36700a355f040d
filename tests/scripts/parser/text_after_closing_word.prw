// Text after a closing word on its line is ignored; a ';' still starts the
// next statement.
User Function Main()
    Local nI, nSum := 0, n := 0
    For nI := 1 To 3
        If nI > 1
            nSum += nI
        EndIf nI > 1
    Next nI
    While n < 2
        n++
    EndDo While n < 2
    Do Case
    Case nSum == 5
        nSum *= 10
    EndCase nSum ; ConOut(nSum, n)   // expect: 50 2
Return
