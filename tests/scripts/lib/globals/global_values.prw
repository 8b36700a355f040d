// The text store keeps each value's text form under an exact name; the list
// store keeps the values themselves, blocks and objects included, and hands
// them back through an out array.
Class Point
    Data nX
    Method New(nX) Constructor
EndClass

Method New(nX) Class Point
    ::nX := nX
Return Self

User Function Main()
    Local aOut := {}, aKept := {1}, bBlock := {|| 42}, oPoint := Point():New(7)

    ConOut("[" + GetGlbValue("never") + "]")                            // expect: []
    ConOut(PutGlbValue("n", 10), GetGlbValue("n"))                      // expect: Nil 10
    ConOut(ValType(GetGlbValue("n")))                                   // expect: C
    ConOut("[" + GetGlbValue("N") + "]")                                // expect: []
    PutGlbValue("n", 1.5)
    ConOut(GetGlbValue("n"))                                            // expect: 1.5
    PutGlbValue("n", .F.)
    ConOut(GetGlbValue("n"))                                            // expect: .F.
    PutGlbValue("n")
    ConOut(GetGlbValue("n"))                                            // expect: Nil
    PutGlbValue("n", {1, "a"})
    ConOut(GetGlbValue("n"))                                            // expect: {1, a}
    PutGlbValue(" n", "blank")
    ConOut(GetGlbValue(" n"), GetGlbValue("n"))                         // expect: blank {1, a}

    ConOut(PutGlbVars("v", 1, bBlock, oPoint, aKept))                   // expect: Nil
    ConOut(GetGlbVars("v", aOut), GetGlbVars("w", aOut))                // expect: .T. .F.
    ConOut(aOut[1], Eval(aOut[2]), aOut[3]:nX)                          // expect: 1 42 7
    AAdd(aKept, 2)
    GetGlbVars("v", aOut)
    ConOut(aOut[4])                                                     // expect: {1, 2}
    PutGlbVars("e")
    ConOut(GetGlbVars("e", aOut), aOut)                                 // expect: .T. {}
    ConOut(GetGlbVars("e", 5), GetGlbVars("e"))                         // expect: .T. .T.
    ConOut(__DeletRmt("v"), GetGlbVars("v"))                            // expect: Nil .T.
Return
