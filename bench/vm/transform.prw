// TRANSFORM of a million numbers through a European money picture.
User Function Main()
    Local i, c, n := 0
    For i := 1 To 1000000
        c := Transform(i * 1.25, "@E 999,999,999.99")
        n := n + Asc(SubStr(c, i % 14 + 1, 1))
    Next
    ConOut(n)
Return
