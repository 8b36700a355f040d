// Named arguments reach the parameter of that name, in any letter case;
// positional ones fill from the first slot; built-ins ignore names.
// expect: a=1 b=Nil c=3
// expect: a=5 b=Nil c=Nil
// expect: a=1 b=Nil c=Nil
// expect: a=Nil b=Nil c=7
// expect: a=2 b=1 c=Nil
// expect: a=2 b=1 c=Nil
// expect: hi
User Function Main()
    Show(c := 3, 1)
    Show(1, a := 5)
    Show(1, x := 9)
    Show(C := 7)
    Show(b := 1, Two())
    Show(Two(), b := 1)
    ConOut(x := 'hi')
Return

Static Function Show(a, b, c)
    ConOut("a=" + a + " b=" + b + " c=" + c)
Return

Static Function Two()
Return 2
