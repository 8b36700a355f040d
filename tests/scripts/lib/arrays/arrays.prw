// Array built-ins without code blocks: one case per line.
User Function Main()
    Local a, b, t

    // ARRAY: sizes truncate, a text size counts as none, levels are distinct arrays
    ConOut(Array())                                     // expect: {}
    ConOut(Array(0))                                    // expect: {}
    ConOut(Array(-3))                                   // expect: {}
    ConOut(Array("3"))                                  // expect: {}
    ConOut(Array(2.9))                                  // expect: {Nil, Nil}
    ConOut(Array(0.5))                                  // expect: {}
    ConOut(Array(2, 3))                                 // expect: {{Nil, Nil, Nil}, {Nil, Nil, Nil}}
    ConOut(Array(2, 0))                                 // expect: {{}, {}}
    ConOut(Array(2, "x"))                               // expect: {{}, {}}
    a := Array(2, 1)
    a[1][1] := 7
    ConOut(a)                                           // expect: {{7}, {Nil}}

    // AADD appends the value itself and returns it
    a := {1}
    b := {2}
    ConOut(AAdd(a, b), a)                               // expect: {2} {1, {2}}
    b[1] := 9
    ConOut(a)                                           // expect: {1, {9}}
    ConOut(AAdd("x", 1))                                // expect: Nil

    // ASIZE cuts or pads with Nil; sizes truncate; a text size reads as its number
    ConOut(Sized({1, 2, 3}, 0))                         // expect: {}
    ConOut(Sized({1, 2, 3}, 5))                         // expect: {1, 2, 3, Nil, Nil}
    ConOut(Sized({1, 2, 3}, 2.9))                       // expect: {1, 2}
    ConOut(Sized({1, 2, 3}, "1"))                       // expect: {1}
    ConOut(Sized({1, 2, 3}, -1))                        // expect: {}
    ConOut(ASize({1}, 3), ASize(Nil, 3))                // expect: {1, Nil, Nil} Nil

    // ADEL keeps the length, Nil last; positions outside change nothing
    ConOut(Deleted({1, 2, 3}, 2))                       // expect: {1, 3, Nil}
    ConOut(Deleted({1, 2, 3}, 3.7))                     // expect: {1, 2, Nil}
    ConOut(Deleted({1, 2, 3}, 0))                       // expect: {1, 2, 3}
    ConOut(Deleted({1, 2, 3}, 4))                       // expect: {1, 2, 3}
    ConOut(Deleted({}, 1))                              // expect: {}

    // AINS keeps the length: a Nil at the position, the last element dropped
    ConOut(Inserted({1, 2, 3}, 2))                      // expect: {1, Nil, 2}
    ConOut(Inserted({1, 2, 3}, 4))                      // expect: {1, 2, 3}
    ConOut(Inserted({1, 2, 3}, 0))                      // expect: {1, 2, 3}
    ConOut(Inserted({}, 1))                             // expect: {}

    // ALEN, ATAIL
    ConOut(ALen({1, {2, 3}}), ALen("abc"), ALen(Nil))  // expect: 2 0 0
    ConOut(ATail({}), ATail({1, 2}), ATail("ab"))      // expect: Nil 2 Nil
    a := {1, {2}}
    ATail(a)[1] := 5
    ConOut(a)                                           // expect: {1, {5}}

    // ACLONE copies the inner arrays too
    a := {{1}, 2}
    b := AClone(a)
    b[1][1] := 8
    b[2] := 3
    ConOut(a, b)                                        // expect: {{1}, 2} {{8}, 3}
    ConOut(AClone("x"), AClone())                       // expect: {} {}

    // AFILL stores one value in every element, or from a start on, as many as a count says
    ConOut(Filled({1, 2, 3}, 0, 2, 1))                  // expect: {1, 0, 3}
    ConOut(Filled({1, 2, 3}, 0, 2), Filled({1, 2, 3}, 0, 0, 9), Filled({1, 2}, 0, 5), Filled({1, 2}, 0, 1, 0))  // expect: {1, 0, 0} {0, 0, 0} {1, 2} {1, 2}
    ConOut(Filled({1, 2, 3}, 0, Nil, 2), Filled({1, 2, 3}, 0, 3, -1))  // expect: {0, 0, 3} {1, 2, 0}
    a := Filled(Array(2), {})
    AAdd(a[1], 1)
    ConOut(a)                                           // expect: {{1}, {1}}
    ConOut(AFill("x", 1))                               // expect: Nil

    // ASCAN by value: same kind and value, a range by start and count
    ConOut(AScan({1, 2, 3}, 2))                         // expect: 2
    ConOut(AScan({1, 2, 3}, "2"))                       // expect: 0
    ConOut(AScan({"2", 2}, 2))                          // expect: 2
    ConOut(AScan({"ab", "a"}, "a"))                     // expect: 2
    ConOut(AScan({1, 2, 1}, 1, 2))                      // expect: 3
    ConOut(AScan({1, 2, 3, 4}, 1, 5))                   // expect: 0
    ConOut(AScan({1, 2, 3, 4}, 1, 0))                   // expect: 1
    ConOut(AScan({1, 2, 3, 4}, 1, -2))                  // expect: 1
    ConOut(AScan({1, 2, 3, 4}, 4, 2, 2))                // expect: 0
    ConOut(AScan({1, 2, 3, 4}, 4, 2, 3))                // expect: 4
    ConOut(AScan({1, 2, 3, 4}, 4, 2, -1))               // expect: 4
    ConOut(AScan({1, 2, 3, 4}, 4, 2, 0))                // expect: 0
    ConOut(AScan({1, Nil, 3}, Nil))                     // expect: 2
    ConOut(AScan({.F., .T.}, .T.))                      // expect: 2
    ConOut(AScan({{1, 2}, {3}}, {3}))                   // expect: 2
    ConOut(AScan("abc", "a"), AScan())                  // expect: 0 0

    // ASORT without a block: numbers by value, texts byte-wise, stable
    ConOut(ASort({3, 1, 2}))                            // expect: {1, 2, 3}
    ConOut(ASort({"b", "a", "B"}))                      // expect: {B, a, b}
    ConOut(ASort({"10", "9", "1"}))                     // expect: {1, 10, 9}
    ConOut(ASort({10, -1.5, 2, 0}))                     // expect: {-1.5, 0, 2, 10}
    ConOut(ASort({5, 4, 3, 2, 1}, 2, 3))                // expect: {5, 2, 3, 4, 1}
    ConOut(ASort({5, 4, 3, 2, 1}, 3))                   // expect: {5, 4, 1, 2, 3}
    ConOut(ASort({5, 4, 3, 2, 1}, 9))                   // expect: {5, 4, 3, 2, 1}
    ConOut(ASort({5, 4, 3, 2, 1}, 0, 2))                // expect: {4, 5, 3, 2, 1}
    ConOut(ASort({"b", 2, .T., Nil, 1}))                // expect: {Nil, .T., 1, 2, b}
    ConOut(ASort({}), ASort("x"), ASort())              // expect: {} x Nil
    a := {{2}, {1}}
    ConOut(ASort(a)[1][1])                              // expect: 2

    // ACOPY copies references into the target, which never grows
    t := {0, 0}
    ConOut(ACopy({1, 2, 3}, t), t)                      // expect: {1, 2} {1, 2}
    t := {0, 0, 0}
    ACopy({1, 2, 3}, t, 2, 1, 2)
    ConOut(t)                                           // expect: {0, 2, 0}
    t := {0, 0}
    ConOut(ACopy({1, 2, 3}, t, 5))                      // expect: {0, 0}
    t := {0, 0, 0, 0}
    ACopy({1, 2, 3}, t, 0, -1, 3)
    ConOut(t)                                           // expect: {0, 0, 1, 2}
    a := {1, 2, 3, 4}
    ACopy(a, a, 1, 3, 2)
    ConOut(a)                                           // expect: {1, 1, 1, 1}
    b := {1}
    t := {0}
    ACopy({b}, t)
    ConOut(t[1] == b)                                   // expect: .T.
    ConOut(ACopy({1}, "x"), ACopy("x", {1}))            // expect: Nil Nil
Return

Static Function Sized(a, n)
    ASize(a, n)
Return a

Static Function Deleted(a, n)
    ADel(a, n)
Return a

Static Function Inserted(a, n)
    AIns(a, n)
Return a

Static Function Filled(a, x, n1, n2)
    AFill(a, x, n1, n2)
Return a
