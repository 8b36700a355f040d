// Macros: expressions over PRIVATE variables and built-ins, blocks that
// outlive their macro, assignment through a macro, the call form, and the
// texts that fail quietly (Nil) without reaching the program's CATCH.
// expect: 3
// expect: 8
// expect: Nil
// expect: ok
// expect: Nil
// expect: Nil
// expect: 12 15
// expect: changed 10 7
// expect: ok
// expect: no catch
// expect: 5 Nil
// expect: 42
User Function Main()
    Local c := "1 + 2", b, nLoc := 7, aList := {0, 0}, i
    Private nTotal := 4, cName := "x", aPriv := {1, 2}
    ConOut(&c)
    c := "nTotal * 2"
    ConOut(&c)
    c := "nLoc"                   // a LOCAL is not visible to a macro
    ConOut(&c)
    c := "Foo()"                  // the program's functions are
    ConOut(&c)
    c := "1) + (2"                // may not close the wrapper
    ConOut(&c)
    c := "1" + Chr(10) + "2"      // nor span lines
    ConOut(&c)
    c := "{|x| x * nTotal}"
    b := &c
    ConOut(Eval(b, 3), Eval(&("{|| 15}")))
    c := "cName"
    &c := "changed"
    &("nTotal") := 10
    &("aPriv[2]") := 7
    ConOut(cName, nTotal, aPriv[2])
    c := "Foo"
    ConOut(&c.())
    TRY
        c := "UserException('boom')"
        &c
        ConOut("no catch")
    CATCH oErr
        ConOut("caught")
    ENDTRY
    ConOut(&(5), &(Nil))
    // The same text many times reuses one compiled macro.
    For i := 1 To 1000
        aList[1] := &("40 + 2")
    Next
    ConOut(aList[1])
Return

Function Foo()
Return "ok"
