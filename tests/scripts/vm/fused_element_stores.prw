// An element of an array held in a variable set in place: a number, a text,
// the array itself, an index past the end or below 1 (ignored), a fraction,
// a captured variable, an element that held an object; a variable's value
// or another element copied into an element.
// expect:  11 two! A 3  2  5  9 captured replaced
// expect: vyv 4 4 2 U y ww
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
    // a[i] := v and a[i] := b[j]: a variable's value and another element
    // copied in, within one array too; past the end (ignored), from past
    // the end, an array into itself, a captured variable.
    a := {1, 2, 3, 4}
    b := {"x", "y"}
    x := "v"
    a[1] := x
    a[2] := b[2]
    a[3] := a[1]
    a[4] := a[4]
    b[5] := x
    a[5] := b[1]
    cOut := a[1] + a[2] + a[3] + Str(a[4], 2) + Str(Len(a), 2) + Str(Len(b), 2)
    a[4] := b[9]
    b[1] := b
    cOut += " " + ValType(a[4]) + " " + b[1][2]
    bRead := {|| x}
    x := "w"
    a[1] := x
    cOut += " " + a[1] + Eval(bRead)
    ConOut(cOut)
Return
