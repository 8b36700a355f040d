// THashMap: keys, look-ups, row keys, listing and cleaning.
User Function Main()
    Local h, a, r1, r2, o1, o2, b1, b2

    // Keys of different kinds never meet: the number 1 and the text "1" are two keys
    h := HMNew()
    ConOut(HMSet(h, 1, "a"), HMSet(h, "1", "b"))              // expect: .T. .T.
    a := {}
    ConOut(HMGet(h, 1.0, a), a)                                // expect: .T. {a}
    ConOut(HMGet(h, "1", a), a)                                // expect: .T. {b}
    ConOut(HMGetN(h, 1, a), a)                                 // expect: .T. {a}
    a := {"x", "y", "z"}
    ConOut(HMGet(h, "missing", a), a)                          // expect: .F. {x, y, z}
    ConOut(HMGet(h, 1, a), a)                                  // expect: .T. {a}
    ConOut(HMGet(h, 1), HMGet(h, 1, "not an array"))          // expect: .T. .T.

    // Replacing a value keeps the entry's place; Nil, logicals and 0 are keys too
    HMSetN(h, 1, "c")
    HMSet(h)
    HMSet(h, .T., "t")
    HMSet(h, 0, "zero")
    HMSet(h, -0, "minus zero")
    a := {}
    ConOut(HMList(h, a), a)                                    // expect: .T. {c, b, Nil, t, minus zero}
    ConOut(HMGet(h, Nil, a), a, HMGet(h, .F., a))             // expect: .T. {Nil} .F.
    ConOut(HMGet(h, {}, a), HMSet(h, {1, "2"}, "arr"), HMGet(h, {1, "2"}, a), a)  // expect: .F. .T. .T. {arr}
    ConOut(HMGet(h, {1, 2}, a), HMGet(h, {"1", "2"}, a))      // expect: .F. .F.

    // Objects and code blocks are keys by identity
    o1 := HMNew()
    o2 := HMNew()
    b1 := {|| 1}
    b2 := {|| 1}
    HMSet(h, o1, "first object")
    HMSet(h, b1, "first block")
    ConOut(HMGet(h, o1, a), a, HMGet(h, o2, a))               // expect: .T. {first object} .F.
    ConOut(HMGet(h, b1, a), a, HMGet(h, b2, a))               // expect: .T. {first block} .F.

    // HMCLEAN empties the same map
    ConOut(HMClean(h), HMList(h, a), a, HMGet(h, 1, a))       // expect: .T. .T. {} .F.
    ConOut(HMSet(h, "k", 5), HMGet(h, "k", a), a)             // expect: .T. .T. {5}

    // Anything that is not a THashMap answers .F.
    ConOut(HMSet({}, 1, 2), HMSet(Nil, 1, 2), HMSet(JsonObject():New(), 1, 2))  // expect: .F. .F. .F.
    ConOut(HMGet("x", 1, a), HMList(1, a), HMClean(), HMAdd(Nil, {1}))        // expect: .F. .F. .F. .F.

    // HMKEY: columns with trim modes (1 left, 2 right, 3 both), texts of other kinds
    ConOut("[" + HMKey({" a ", "b", 7}, 1, 3, 3, 0) + "]")    // expect: [a7]
    ConOut("[" + HMKey({" a ", "b"}, 1, 1) + "]")             // expect: [a ]
    ConOut("[" + HMKey({" a ", "b"}, 1, 2, 2) + "]")          // expect: [ ab]
    ConOut("[" + HMKey({" a ", "b"}, 1, 9) + "]")             // expect: [ a ]
    ConOut("[" + HMKey({"x"}) + "]")                          // expect: [x]
    ConOut("[" + HMKey({"x"}, "col") + "]")                   // expect: [x]
    ConOut("[" + HMKey({"x"}, 5) + "]")                       // expect: []
    ConOut("[" + HMKey({"x", 2}, 0, 0, 2.9) + "]")            // expect: [2]
    ConOut("[" + HMKey({Nil, .T., 1.5, {1}}, 1, 0, 2, 0, 3, 0, 4) + "]")  // expect: [Nil.T.1.5{1}]
    ConOut("[" + HMKey("row") + "]")                          // expect: []

    // Rows: HMADD stores the row itself; an equal key replaces it in place
    h := HMNew()
    r1 := {"A", 1}
    r2 := {"A", 2}
    ConOut(HMAdd(h, r1), HMAdd(h, {"B", 3}), HMAdd(h, r2), HMAdd(h, "x"))  // expect: .T. .T. .T. .F.
    a := {}
    HMList(h, a)
    ConOut(a)                                                  // expect: {{A, 2}, {B, 3}}
    r2[2] := 20
    ConOut(HMGet(h, "A", a), a)                                // expect: .T. {{A, 20}}
    HMAdd(h, {"C ", "key2"}, 2, 0, 1, 2)
    ConOut(HMGet(h, "key2C", a), a)                            // expect: .T. {{C , key2}}

    // ATOHM: every array element under its row key, other elements skipped
    h := AToHM({{"A ", 1}, {"B", 2}, "x", {"A", 3}}, 1, 2)
    a := {}
    ConOut(HMList(h, a), a)                                    // expect: .T. {{A, 3}, {B, 2}}
    ConOut(HMGet(h, "A", a), a, HMGet(h, "A ", a))            // expect: .T. {{A, 3}} .F.
    ConOut(HMList(AToHM("x"), a), a, HMList(AToHM(), a))      // expect: .T. {} .T.
    h := AToHM({{1, "one"}, {2, "two"}})
    ConOut(HMGet(h, "2", a), a, HMGet(h, 2, a))               // expect: .T. {{2, two}} .F.
Return
