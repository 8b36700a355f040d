// A macro's failure gives Nil in place, whatever the depth it fails at,
// and leaves the surrounding call's other arguments where they were.
User Function Main()
    Private cInner := "nV + 1", nV := 4
    ConOut(1, &("UserException('x')"), 3)
    ConOut(&("&(cInner) * 2"), &("AScan({1, 2, 3}, {|n| n == nV - 2})"))
    ConOut(&("AEval({1}, {|| UserException('deep')})"), "after")
    TRY
        ConOut(&("nV:Foo()"), "still running")
    CATCH oErr
        ConOut("not reached")
    ENDTRY
Return
// expect: 1 Nil 3
// expect: 10 2
// expect: Nil after
// expect: Nil still running
