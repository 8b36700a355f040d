// A DO CASE on a computed kind, each case changing a sum its own way:
// 8 million steps.
User Function Main()
    Local i, nKind, nSum := 0
    For i := 1 To 8000000
        nKind := i % 5
        Do Case
        Case nKind == 0
            nSum += 3
        Case nKind == 1
            nSum += 5
        Case nKind == 2
            nSum -= 2
        Otherwise
            nSum += 1
        EndCase
    Next
    ConOut(nSum)
Return
