// String building by concatenation: 20,000 strings of 100 pieces each.
User Function Main()
    Local i, j, c
    For i := 1 To 20000
        c := ""
        For j := 1 To 100
            c := c + "ab" + j
        Next
    Next
    ConOut(c)
Return
