// Var* sessions: ids, single values shared with the program, arrays kept as
// private copies, out arrays, pair fills, deletes and cleans.
User Function Main()
    Local aOut := {}, aOut2 := {}, aInner := {2, 3}, aArr := {1, aInner}, aShared := {1}, aPairs := {}

    ConOut(VarSetUid("s"), VarSetUid("s"), VarSetUid("s", .T.))         // expect: .T. .F. .T.
    ConOut(VarIsUid("s"), VarIsUid("S"), VarIsUid("t"))                 // expect: .T. .F. .F.
    ConOut(VarSetX("t", "k", 1), VarGetX("t", "k", aOut))               // expect: .F. .F.

    ConOut(VarSetX("s", "k", 5), VarGetX("s", "k", aOut), aOut)         // expect: .T. .T. {5}
    ConOut(VarGetX("s", "k", 0), VarGetX("s", "none", aOut), aOut)      // expect: .T. .F. {5}

    VarSetA("s", "a", aArr)
    aInner[1] := 99
    ConOut(VarGetA("s", "a", aOut), aOut)                               // expect: .T. {1, {2, 3}}
    aOut[2][1] := 50
    VarGetA("s", "a", aOut2)
    ConOut(aOut2)                                                       // expect: {1, {2, 3}}
    VarGetAA("s", aPairs)
    ConOut(aPairs)                                                      // expect: {{a, {1, {2, 3}}}}
    aPairs[1][2][2][1] := 7
    VarGetA("s", "a", aOut2)
    ConOut(aOut2)                                                       // expect: {1, {7, 3}}

    VarSetX("s", "x", aShared)
    AAdd(aShared, 2)
    ConOut(VarGetX("s", "x", aOut), aOut)                               // expect: .T. {1, 2}
    AAdd(aOut, 3)
    ConOut(aShared)                                                     // expect: {1, 2}

    ConOut(VarSet("s", "b", "x", {9}), VarGet("s", "b", aOut, aOut2), aOut, aOut2)  // expect: .T. .T. {x} {9}
    ConOut(VarSetA("s", "n", 1), VarGetA("s", "n", aOut))               // expect: .T. .F.

    ConOut(VarDel("s", "a"), VarDel("s", "a"), VarDel("s", "nowhere"))  // expect: .T. .F. .F.
    ConOut(VarDelA("s", "x"), VarDelX("s", "x"), VarDelX("s", "x"))     // expect: .F. .T. .F.

    VarSetUid("p")
    VarSetX("p", "k", 1)
    ConOut(VarGetXA("p", aPairs), aPairs)                               // expect: .T. {{k, 1}}
    ConOut(VarGet_A("p", aPairs, aOut), aPairs, aOut)                   // expect: .T. {{k, 1}} {}

    VarSetA("p", "arr", {1})
    VarBeginT("p", "k")
    ConOut(VarCleanX("p"), VarGetXD("p", "k", aOut), VarGetAD("p", "arr", aOut))    // expect: .T. .F. .T.
    ConOut(VarBeginT("p", "k"))                                         // expect: .F.
    ConOut(VarCleanA("p"), VarGetAD("p", "arr", aOut))                  // expect: .T. .F.
    ConOut(VarClean("p"), VarIsUid("p"), VarClean("p"))                 // expect: .T. .F. .F.

    ConOut(VarSetUid(), VarIsUid("Nil"))                                // expect: .T. .T.
Return
