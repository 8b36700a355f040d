// String building: 2,000 texts of 500 pieces each, appended one at a time.
User Function Main()
    Local i, j, c, nLen := 0
    For i := 1 To 2000
        c := ""
        For j := 1 To 500
            c := c + "piece"
        Next
        nLen := nLen + Len(c)
    Next
    ConOut(nLen)
Return
