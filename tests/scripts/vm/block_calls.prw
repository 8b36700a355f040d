// Blocks evaluated as calls are: more or fewer arguments than the block
// declares, blocks compiled from texts (also evaluating each other and
// the program's functions), blocks that evaluate blocks, a block that
// recurses through the variable it captured, and failures inside them
// caught by the program.
User Function Main()
    Local bPair := {|a, b| ValType(a) + ValType(b)}
    Local bText := &("{|r| r[2] * 2}")
    Local bNested := &("{|r, b| Eval(b, r) + Twice(r[2])}")
    Local bTwice := {|b, x| Eval(b, Eval(b, x))}
    Local bFact, nCount := 0, bFail := &("{|n| n / 'x'}"), i, nSum := 0
    Local aRow := {"A", 21}
    ConOut(Eval(bPair), Eval(bPair, 1), Eval(bPair, 1, "x"), Eval(bPair, 1, "x", .T., {}))
    ConOut(Eval(bText, aRow), Eval(bNested, aRow, bText), Eval(bTwice, {|n| n * 3}, 2))
    bFact := {|n| IIf(n <= 1, 1, n * Eval(bFact, n - 1))}
    ConOut(Eval(bFact, 10))
    For i := 1 To 1000
        nSum += Eval(bText, {i, i})
    Next
    ConOut(nSum)
    TRY
        ConOut(Eval(bFail, 1))
    CATCH oErr
        ConOut("caught")
    ENDTRY
    ConOut(Eval({|x| x}, Eval({|| nCount++}), nCount), nCount)
Return

Function Twice(n)
Return n * 2
// expect: UU NU NC NC
// expect: 42 84 18
// expect: 3628800
// expect: 1001000
// expect: caught
// expect: 0 1
