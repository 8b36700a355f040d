// A function of two arguments called in a loop, its answer summed: 5 million
// calls.
User Function Main()
    Local i, nSum := 0
    For i := 1 To 5000000
        nSum := nSum + Scaled(i, i % 5)
    Next
    ConOut(nSum)
Return

Static Function Scaled(nBase, nExtra)
Return nBase * 2 + nExtra
