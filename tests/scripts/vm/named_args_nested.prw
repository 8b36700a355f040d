// A named argument whose value is itself a call with a named argument: each
// call gets its own.
// expect: a=Nil b=4 c=Nil
// expect: a=Nil b=4 c=Nil
// expect: a=Nil b=Nil c=6
User Function Main()
    Show(b := Pass(b := 4))
    Show(c := Pass(b := 5, a := 1) + 1)
Return

Static Function Show(a, b, c)
    ConOut("a=" + a + " b=" + b + " c=" + c)
Return

Static Function Pass(a, b)
    If a == Nil
        Show(a, b)
    EndIf
Return b
