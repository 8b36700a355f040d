// Appending to a text variable (s += x, s := s + x) never changes another
// holder of the text: a copy in a variable, an array element, a block's
// captured variable, the text itself on the right.
// expect: abc ab
// expect: abcd abc
// expect: abcdabcd
// expect: abcdabcd! abcdabcd!
// expect: x xyz
// expect: q5 q
// expect: st! st
// expect: 300000a><b><c><a>< q5
// expect: 300000 a><b><c>< a>< 300000
Static cTop := "st"

User Function Main()
    Local s := "ab", t, b, a := {}, n, cKeep
    t := s
    s += "c"
    ConOut(s + " " + t)
    t := s
    s := s + "d"
    ConOut(s + " " + t)
    s += s
    ConOut(s)
    b := {|| s}
    s += "!"
    ConOut(Eval(b) + " " + s)
    s := "x"
    AAdd(a, s)
    s += "y"
    s += "z"
    ConOut(a[1] + " " + s)
    s := "q"
    t := s
    s += 5
    ConOut(s + " " + t)
    cKeep := cTop
    cTop += "!"
    ConOut(cTop + " " + cKeep)
    // Long texts, in a plain variable and in one a block captured.
    ConOut(Built(), Eval(b))
    s := ""
    For n := 1 To 100000
        s += Chr(Asc("a") + (n - 1) % 3)
        s += ">"
        s := s + "<"
    Next
    ConOut(Len(s), Left(s, 9), Right(s, 3), Len(Eval(b)))
Return

Static Function Built()
    Local s := "", n
    For n := 1 To 100000
        s += Chr(Asc("a") + (n - 1) % 3)
        s += ">"
        s := s + "<"
    Next
Return Str(Len(s), 6) + Left(s, 9) + Right(s, 3)
