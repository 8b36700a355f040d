// STRTRAN over a 10 MB text: ten full replacements that grow, shrink and
// keep its length.
User Function Main()
    Local cText := Replicate("abcdefghij", 1000000)
    Local i, c, n := 0
    For i := 1 To 10
        c := StrTran(cText, "ab", "xyz")
        n := n + Len(c)
        c := StrTran(c, "xyzc", "Q")
        n := n + Len(c) + At("Q", c)
        c := StrTran(c, "j", "J")
        n := n + Len(c)
    Next
    ConOut(n)
Return
