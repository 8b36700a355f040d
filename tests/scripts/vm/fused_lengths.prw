// Len() of a variable taken where it lies, alone and compared; an element
// stored into a variable from a computed index; a test on a computed value;
// texts compared byte by byte at every length.
// expect: 3 4 0 0 0 0
// expect: lengths compared
// expect: captured 4 4
// expect: 1121314111213141
// expect: self 4 1
// expect: got Nil
// expect: got Nil
// expect: error modulo by zero
// expect: ..f...f..g.fg.g.
// expect: same 21 wrongly same 0
// expect: fractions - 10 10 20 30 - - -
User Function Main()
    Local a := {1, 2, 3}, c := "abcd", n := 5, u, d, b, oErr
    Local i, j, cOut, x, cLeft, cRight, nSame := 0, nDiffer := 0
    ConOut(Len(a), Len(c), Len(n), Len(u), Len(""), Len({}))
    If Len(a) == 3 .And. Len(c) > 3 .And. Len(u) == 0 .And. !(Len(c) < 4)
        ConOut("lengths compared")
    EndIf
    b := {|| Len(a)}
    AAdd(a, 4)
    ConOut("captured", Len(a), Eval(b))
    // v := a[x op y] and a[(x op y) op z]; out of range and a text index
    // take the general path and its error.
    cOut := ""
    For i := 0 To 7
        x := a[(i % 4) + 1]
        cOut += Str(x, 1)
        x := a[i - i + 1]
        cOut += Str(x, 1)
    Next
    ConOut(cOut)
    a := {a, 9}
    a := a[1 + 0]
    ConOut("self", Len(a), a[1])
    d := {5, "1"}
    For i := 1 To 2
        x := d[i]
        TRY
            u := a[x + 0]
            ConOut("got", u)
        CATCH oErr
            ConOut("error", oErr:Description)
        ENDTRY
    Next
    TRY
        u := a[(n % 0) + 1]
    CATCH oErr
        ConOut("error", oErr:Description)
    ENDTRY
    // If (a op b) op c.
    cOut := ""
    For i := 1 To 10
        If i % 3 == 0
            cOut += "f"
        EndIf
        If i * 2 > 15
            cOut += "g"
        EndIf
        cOut += "."
    Next
    ConOut(cOut)
    TRY
        If c + 1 > 2
            ConOut("text")
        EndIf
    CATCH oErr
        ConOut("error", oErr:Description)
    ENDTRY
    // Texts of every length up to 20, equal and differing at each byte.
    For i := 0 To 20
        cLeft := Replicate("a", i)
        If cLeft == Replicate("a", i)
            nSame++
        EndIf
        For j := 1 To i
            cRight := Stuff(cLeft, j, 1, "b")
            If cLeft == cRight .Or. !(cLeft != cRight)
                nDiffer++
            EndIf
            If cLeft + "x" == cRight + "x"
                nDiffer++
            EndIf
        Next
        If cLeft == Replicate("a", i + 1)
            nDiffer++
        EndIf
    Next
    ConOut("same", nSame, "wrongly same", nDiffer)
    // An index's fraction is dropped; out of range reads Nil.
    a := {10, 20, 30}
    d := {0.5, 1, 1.5, 2.999, 3.5, 4, -0.5, 1e300}
    cOut := ""
    For i := 1 To Len(d)
        x := d[i]
        u := a[x]
        cOut += " " + IIf(u == Nil, "-", Str(u, 2))
    Next
    ConOut("fractions" + cOut)
Return
