// String-keyed look-ups: 5,000 keys in an object, read 200 times each.
User Function Main()
    Local i, nRound, nSum := 0
    Local o := {"seed": 0}
    For i := 1 To 5000
        o["k" + i] := i
    Next
    For nRound := 1 To 200
        For i := 1 To 5000
            nSum := nSum + o["k" + i]
        Next
    Next
    ConOut(nSum)
Return
