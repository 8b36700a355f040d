// SUBSTR and AT over a 10 MB text: a million short cuts searched for a
// letter, then 200 searches of the whole text for needles it lacks.
User Function Main()
    Local cText := Replicate("abcdefghij", 1000000)
    Local i, c, n := 0
    For i := 1 To 1000000
        c := SubStr(cText, (i * 7919) % 9999990 + 1, 8)
        n := n + At("j", c) + Asc(c)
    Next
    For i := 1 To 200
        n := n + At("jab" + i, cText) + At("ghij", cText)
    Next
    ConOut(n)
Return
