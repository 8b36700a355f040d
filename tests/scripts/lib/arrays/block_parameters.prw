// What a block called by ASORT, ASCAN and AEVAL does with its parameters:
// keeps them, changes them, captures them, calls another such built-in.
Static aKept := {}

User Function Main()
    Local aItems, aSeen, bLess, nCalls, oErr, aCopy, i

    // A comparator that keeps its parameters: what it kept stays valid
    // after the sort and after the array is gone
    aItems := {{"c", 3}, {"a", 1}, {"b", 2}}
    ASort(aItems, , , {|x, y| AAdd(aKept, x), AAdd(aKept, y), x[1] < y[1]})
    ConOut(aItems)                                            // expect: {{a, 1}, {b, 2}, {c, 3}}
    aItems := Nil
    aCopy := {}
    For i := 1 To Len(aKept)
        If AScan(aCopy, aKept[i][1]) == 0
            AAdd(aCopy, aKept[i][1])
        EndIf
    Next
    ConOut(ASort(aCopy), aKept[1][2] + aKept[2][2] > 0)       // expect: {a, b, c} .T.

    // A comparator that assigns its parameters: the items sorted are unchanged
    aItems := {{"z", 26}, {"m", 13}, {"b", 2}}
    ASort(aItems, , , {|x, y| x := x[2], y := y[2], x < y})
    ConOut(aItems)                                            // expect: {{b, 2}, {m, 13}, {z, 26}}

    // A comparator whose parameters a block inside it captures and keeps
    aSeen := {}
    aItems := {"pear", "fig", "apple"}
    ASort(aItems, , , {|x, y| AAdd(aSeen, {|| x}), Len(x) < Len(y)})
    ConOut(aItems, Len(aSeen) > 0, ValType(Eval(aSeen[1])))   // expect: {fig, pear, apple} .T. C

    // A comparator that passes its parameter by reference to a function that assigns it
    aItems := {3, 1, 2}
    ASort(aItems, , , {|x, y| Bump(@x), x - 1 < y})
    ConOut(aItems)                                            // expect: {1, 2, 3}

    // Each evaluation of an AEVAL or ASCAN block starts afresh: a parameter
    // no argument fills is Nil, and a parameter a block inside captured is
    // that evaluation's own
    aSeen := {}
    AEval({1, 2, 3}, {|x, i, z| z := IIf(z == Nil, 0, z) + x * 10, AAdd(aSeen, z)})
    ConOut(aSeen)                                             // expect: {10, 20, 30}
    aSeen := {}
    AEval({"a", "b", "c"}, {|x| AAdd(aSeen, {|| x})})
    AScan({"d", "e"}, {|x| AAdd(aSeen, {|| x}), .F.})
    aCopy := {}
    AEval(aSeen, {|b| AAdd(aCopy, Eval(b))})
    ConOut(aCopy)                                             // expect: {a, b, c, d, e}

    // An AEVAL inside an ASORT comparator, and an ASORT inside an AEVAL block
    nCalls := 0
    aItems := {{3, {1, 1, 1}}, {1, {1}}, {2, {1, 1}}}
    bLess := {|x, y| AEval(x[2], {|n| nCalls += n}), Len(x[2]) < Len(y[2])}
    ASort(aItems, , , bLess)
    ConOut(aItems[1][1], aItems[2][1], aItems[3][1], nCalls > 0)  // expect: 1 2 3 .T.
    aItems := {{3, 1, 2}, {"b", "a"}}
    AEval(aItems, {|a| ASort(a, , , {|x, y| x < y})})
    ConOut(aItems)                                            // expect: {{1, 2, 3}, {a, b}}

    // An error raised in a function an ASCAN block calls reaches the
    // caller's TRY, each time, and the scans after it run as before
    For i := 1 To 3
        TRY
            AScan({{1, 1}, {2, 0}}, {|r| Ratio(r) > 5})
            ConOut("not raised")
        CATCH oErr
            ConOut(i, oErr:Description)
        ENDTRY
    Next
    // expect: 1 division by zero
    // expect: 2 division by zero
    // expect: 3 division by zero
    TRY
        ASort({{1}, {2}}, , , {|x, y| AScan(y, {|n| n / 0 > 0}) > 0})
    CATCH oErr
        ConOut(oErr:Description)                              // expect: division by zero
    ENDTRY
    ConOut(AScan({{1}, {2}}, {|r| r[1] == 2}))                // expect: 2
Return

Static Function Ratio(aRow)
Return aRow[1] / aRow[2]

Static Function Bump(n)
    n := n + 1
Return Nil
