// One long text built by appending: 20 texts of 100,000 pieces each, as a
// report or a document is written out piece by piece.
User Function Main()
    Local i, j, s, nLen := 0
    For i := 1 To 20
        s := ""
        For j := 1 To 100000
            s += "<td>"
        Next
        nLen := nLen + Len(s)
    Next
    ConOut(nLen)
Return
