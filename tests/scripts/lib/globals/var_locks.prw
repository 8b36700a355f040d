// A locked key: the built-ins that honour locks refuse it at once (its
// locker included), the D variants work on it, other keys stay free.
User Function Main()
    Local aOut := {}, aOut2 := {}
    VarSetUid("s")
    VarSetD("s", "k", 1, {1})
    VarSetD("s", "free", 1, {1})

    ConOut(VarBeginT("s", "k"), VarBeginT("s", "k"))                    // expect: .T. .F.
    ConOut(VarSet("s", "k", 2, {2}), VarSetD("s", "k", 3, {3}))         // expect: .F. .T.
    ConOut(VarSetX("s", "k", 4), VarSetXD("s", "k", 5))                 // expect: .F. .T.
    ConOut(VarSetA("s", "k", {6}), VarSetAD("s", "k", {7}))             // expect: .F. .T.
    ConOut(VarGet("s", "k", aOut, aOut2), VarGetD("s", "k", aOut, aOut2), aOut, aOut2)  // expect: .F. .T. {5} {7}
    ConOut(VarGetX("s", "k", aOut), VarGetXD("s", "k", aOut))           // expect: .F. .T.
    ConOut(VarGetA("s", "k", aOut), VarGetAD("s", "k", aOut))           // expect: .F. .T.
    ConOut(VarDel("s", "k"), VarDelX("s", "k"), VarDelA("s", "k"))      // expect: .F. .F. .F.
    ConOut(VarSetX("s", "free", 8), VarGetX("s", "free", aOut), aOut)   // expect: .T. .T. {8}
    ConOut(VarBeginT("t", "k"), VarEndT("t", "k"))                      // expect: .F. .F.
    ConOut(VarEndT("s", "k"), VarEndT("s", "k"))                        // expect: .T. .F.
    ConOut(VarDel("s", "k"), VarGetXD("s", "k", aOut))                  // expect: .T. .F.

    VarBeginT("s", "free")
    VarClean("s")
    VarSetUid("s")
    ConOut(VarBeginT("s", "free"))                                      // expect: .T.
Return
