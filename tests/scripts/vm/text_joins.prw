// Texts joined with + never change their operands: a text a variable
// holds, a one-byte piece cut from another text, the pieces of a code built
// from several parts in a loop; numbers and Nil join as their text forms.
// expect: ab abc abab 2
// expect: x x! x? xx .T.
// expect: RJ-00001 MG-00002 SP-03000 SP RJ 3000
// expect: q5 5q nNil
User Function Main()
    Local a := "ab", b, x := SubStr("xyz", 1, 1), y, z, aCodes := {}, i, cCode
    Local aBranch := {"SP", "RJ", "MG"}
    b := a + "c"
    ConOut(a, b, a + a, Len(a + ""))
    y := x + "!"
    z := x + "?"
    ConOut(x, y, z, SubStr("axb", 2, 1) + x, Chr(120) == x)
    For i := 1 To 3000
        cCode := aBranch[i % 3 + 1] + "-" + StrZero(i, 5)
        AAdd(aCodes, cCode)
    Next
    ConOut(aCodes[1], aCodes[2], aCodes[3000], aBranch[1], aBranch[2], Len(aCodes))
    ConOut("q" + 5, 5 + "q", "n" + Nil)
Return
