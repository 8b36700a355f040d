// Texts taken from a list and tested against a constant and by their length,
// joined with .Or.: 5 million steps.
User Function Main()
    Local i, cWord, nCount := 0, aWords := {"alpha", "beta", "gamma", "delta"}
    For i := 1 To 5000000
        cWord := aWords[(i % 4) + 1]
        If cWord == "gamma" .Or. Len(cWord) == 4
            nCount++
        EndIf
    Next
    ConOut(nCount)
Return
