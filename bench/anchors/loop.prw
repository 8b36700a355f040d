// Nested number loops: 4,000 by 5,000 steps of arithmetic on the counters.
User Function Main()
    Local i, j, nSum := 0
    For i := 1 To 4000
        For j := 1 To 5000
            nSum := nSum + (i * j) % 13
        Next
    Next
    ConOut(nSum)
Return
