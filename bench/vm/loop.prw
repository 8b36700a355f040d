// A numeric loop of 20 million steps.
User Function Main()
    Local i, nSum := 0
    For i := 1 To 20000000
        nSum := nSum + i % 7
    Next
    ConOut(nSum)
Return
