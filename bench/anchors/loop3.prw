// Nested number loops written the way programs often write them: a body
// that adds three terms, 4,000 by 5,000 steps.
User Function Main()
    Local i, j, nSum := 0
    For i := 1 To 4000
        For j := 1 To 5000
            nSum := nSum + (i % 7) + j
        Next
    Next
    ConOut(nSum)
Return
