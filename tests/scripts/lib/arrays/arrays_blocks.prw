// Array built-ins that call code blocks: ASCAN, ASCANX and ASORT.
User Function Main()
    Local a, aCalls, nCalls, oErr, x

    // ASCAN and ASCANX hand the block (element, position) and answer the first true position
    aCalls := {}
    ConOut(AScan({10, 20, 30}, {|x, i| AAdd(aCalls, {x, i}), x > 15}), aCalls)  // expect: 2 {{10, 1}, {20, 2}}
    ConOut(AScan({10, 20, 30}, {|x| x > 99}))                 // expect: 0
    ConOut(AScan({10, 20, 30, 40}, {|x| x > 5}, 3))          // expect: 3
    ConOut(AScan({10, 20, 30, 40}, {|x| x > 35}, 2, 2))      // expect: 0
    ConOut(AScan({{1, "a"}, {2, "b"}}, {|r| r[2] == "b"}))   // expect: 2
    ConOut(AScan({0, 1}, {|x| x}))                            // expect: 2
    ConOut(AScanX({10, 20, 30}, {|x, i| i == 3}))             // expect: 3
    ConOut(AScanX({10, 20, 30}, {|x| x == 20}, 3))            // expect: 0
    ConOut(AScanX({1, 2}, 1), AScanX("ab", {|| .T.}))         // expect: 0 0

    // A block that shortens the array it scans: the scan stops at the new end
    a := {1, 2, 3, 4}
    ConOut(AScan(a, {|x| ASize(a, 2), .F.}), a)               // expect: 0 {1, 2}

    // ASORT with an ordering block: stable, whole or part of the array
    ConOut(ASort({3, 1, 2}, , , {|x, y| x > y}))              // expect: {3, 2, 1}
    ConOut(ASort({"bb", "a", "ccc"}, , , {|x, y| Len(x) < Len(y)}))  // expect: {a, bb, ccc}
    a := {{2, "a"}, {1, "b"}, {2, "c"}, {1, "d"}, {2, "e"}}
    ASort(a, , , {|x, y| x[1] < y[1]})
    ConOut(a)                                                 // expect: {{1, b}, {1, d}, {2, a}, {2, c}, {2, e}}
    ConOut(ASort({5, 4, 3, 2, 1}, 2, 3, {|x, y| x < y}))      // expect: {5, 2, 3, 4, 1}
    ConOut(ASort({1, 2, 3}, , , "not a block"))               // expect: {1, 2, 3}
    ConOut(ASort({3, 1, 2}, , , {|x, y| .T.}) != Nil)         // expect: .T.
    a := {}
    For x := 1 To 100
        AAdd(a, (x * 37) % 101)
    Next
    ASort(a, , , {|x, y| x < y})
    ConOut(a[1], a[50], a[100], Sorted(a))                    // expect: 1 50 100 .T.
    // Stable at every length, the runs merged at uneven ends too: {key, position}
    ConOut(SortsStably(17), SortsStably(47), SortsStably(300), SortsStably(1000), SortsStably(1029))  // expect: .T. .T. .T. .T. .T.

    // A block that empties the array it sorts: no fault, the array keeps its new size
    a := {3, 2, 1}
    ASort(a, , , {|x, y| ASize(a, 0), x < y})
    ConOut(a)                                                 // expect: {}

    // A failing block: the error reaches the program; the block is not called again
    nCalls := 0
    a := {5, 4, 3, 2, 1}
    TRY
        ASort(a, , , {|x, y| nCalls++, IIf(nCalls == 3, x / 0, x < y)})
        ConOut("not raised")
    CATCH oErr
        ConOut(oErr:Description, nCalls, ALen(a), Sorted(ASort(AClone(a))))  // expect: division by zero 3 5 .T.
    ENDTRY
    TRY
        AScan({1, 2}, {|x| x % 0})
    CATCH oErr
        ConOut(oErr:Description)                              // expect: modulo by zero
    ENDTRY
    TRY
        AScanX({1, 2}, {|x, i| IIf(i == 2, x / 0, .F.)})
    CATCH oErr
        ConOut(oErr:Description)                              // expect: division by zero
    ENDTRY

    // Starts and counts far outside the array select nothing: the block is never called
    nCalls := 0
    ConOut(ASort({}, 1e308, , {|x, y| nCalls++, x < y}), ASort({2, 1}, 1e308, 1e308, {|x, y| nCalls++, x < y}))  // expect: {} {2, 1}
    ConOut(AScan({}, {|x| nCalls++, .T.}, 1e308), AScanX({1, 2}, {|x| nCalls++, .T.}, 1e308, -1e308))  // expect: 0 0
    ConOut(AEval({}, {|x| nCalls++}, 1e308, 1e308), AEval({1}, {|x| nCalls++}, 1e308), nCalls)  // expect: {} {1} 0
    ConOut(ASort({2, 1}, -1e308, 1e308, {|x, y| x < y}))      // expect: {1, 2}
Return

// True when the numbers are in ascending order.
Static Function Sorted(a)
    Local i
    For i := 2 To Len(a)
        If a[i - 1] > a[i]
            Return .F.
        EndIf
    Next
Return .T.

// Sorts n pairs {key, position} by key alone (keys repeat): true when the keys
// ascend and equal keys keep their positions' order.
Static Function SortsStably(n)
    Local a := {}, i
    For i := 1 To n
        AAdd(a, {(i * 37) % 11, i})
    Next
    ASort(a, , , {|x, y| x[1] < y[1]})
    For i := 2 To n
        If a[i - 1][1] > a[i][1] .Or. (a[i - 1][1] == a[i][1] .And. a[i - 1][2] > a[i][2])
            Return .F.
        EndIf
    Next
Return Len(a) == n
