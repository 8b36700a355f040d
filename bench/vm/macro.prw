// 1,000,000 macro evaluations over a handful of texts (cached compiles) that
// read a PRIVATE variable.
User Function Main()
    Local i, nSum := 0, aText := {"n + 1", "n * 2", "n - 3", "(n + 4) * 2"}
    Private n := 0
    For i := 1 To 1000000
        n := i % 100
        nSum := nSum + &(aText[(i % 4) + 1])
    Next
    ConOut(nSum)
Return
