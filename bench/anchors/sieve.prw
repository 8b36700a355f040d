// A sieve of logical flags: the primes below 1,000,000 counted five times,
// each pass filling the array afresh and striking multiples in place.
User Function Main()
    Local aFlags, i, j, nRound, nMax := 1000000, nCount := 0
    For nRound := 1 To 5
        aFlags := Array(nMax)
        AFill(aFlags, .T.)
        aFlags[1] := .F.
        For i := 2 To nMax
            If aFlags[i]
                nCount++
                For j := i * i To nMax Step i
                    aFlags[j] := .F.
                Next
            EndIf
        Next
    Next
    ConOut(nCount)
Return
