// An element of an array held in a variable set in place: a number, a text,
// the array itself, an index past the end or below 1 (ignored), a fraction,
// a captured variable, an element that held an object.
// expect:  11 two! A 3  2  5  9 captured replaced
User Function Main()
    Local a := {1, "two", {3}}, b, i, x := 5, o, bRead, cOut := ""
    a[1] := x * 2
    a[2] := a[2] + "!"
    a[3] := a
    a[4] := 9
    a[0] := 9
    a[1.7] := a[1] + 1
    cOut += Str(a[1], 3) + " " + a[2] + " " + ValType(a[3]) + Str(Len(a), 2)
    b := {0, 0, 0}
    For i := 1 To 3
        b[i] := i * i
        b[4 - i] := b[4 - i] + 1
    Next
    cOut += Str(b[1], 3) + Str(b[2], 3) + Str(b[3], 3)
    bRead := {|| b}
    b[2] := "captured"
    cOut += " " + Eval(bRead)[2]
    o := JsonObject():New()
    o := {o}
    o[1] := "replaced"
    cOut += " " + o[1]
    ConOut(cOut)
Return
