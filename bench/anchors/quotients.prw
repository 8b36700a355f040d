// A quotient kept in a variable and tested, then weighed into a sum:
// 8 million steps.
User Function Main()
    Local i, nShare, nSum := 0
    For i := 1 To 8000000
        nShare := i / 7
        If nShare > 1000
            nSum += nShare * 0.5
        Else
            nSum -= 1
        EndIf
    Next
    ConOut(Int(nSum))
Return
