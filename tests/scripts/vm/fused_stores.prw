// v := a op b stored whole: over a number, a text, an array and a captured
// variable (whose block sees the new value), into a PRIVATE, in a loop.
// expect: stored 14 1 5 9 ab 21 21 18
// expect: stepped 8 24 23 0 -1
// expect: zeros0000020-2
User Function Main()
    Local a := 7, b := 2, v := "text", w, bRead, i, cOut := ""
    v := a * b
    cOut += Str(v, 3)
    v := a % b
    cOut += Str(v, 2)
    w := {1}
    w := a - b
    cOut += Str(w, 2)
    bRead := {|| w}
    w := a + b
    cOut += Str(Eval(bRead), 2)
    v := "a" + "b"
    cOut += " " + v
    Private nPriv := 0
    nPriv := a * 3
    cOut += Str(nPriv, 3)
    For i := 1 To 3
        v := i * a
        w := v - i
    Next
    cOut += Str(v, 3) + Str(w, 3)
    ConOut("stored" + cOut)
    v := 10
    v -= b
    w := v
    v *= 3
    cOut := Str(w, 2) + Str(v, 3)
    v--
    cOut += Str(v, 3)
    w := "x"
    bRead := {|| w}
    w -= ""
    a := 0
    a -= 1
    ConOut("stepped" + cOut, Eval(bRead), a)
    // Sums, differences and products that come to zero are 0, never -0.
    a := 0
    b := -1
    a *= b
    cOut := Str(a)
    a := a * b
    cOut += Str(a)
    a := a + (a * b)
    cOut += Str(a)
    a -= 0
    cOut += Str(a)
    w := {0, -2}
    a := a - w[1]
    cOut += Str(a)
    For i := 2 To -2 Step -2
        cOut += Str(i)
    Next
    ConOut("zeros" + cOut)
Return
