// Array append and sum: 1,000,000 elements appended, summed by position
// up to the array's length, 5 rounds.
User Function Main()
    Local i, nRound, a, nSum := 0
    For nRound := 1 To 5
        a := {}
        For i := 1 To 1000000
            AAdd(a, i * 2)
        Next
        For i := 1 To Len(a)
            nSum := nSum + a[i]
        Next
    Next
    ConOut(nSum)
Return
