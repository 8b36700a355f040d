// Property reads and writes at one site that meets objects of different
// layouts: a parent and its child (which keeps the inherited properties at
// other places), an object given a property its class does not declare, and
// a plain object. Each read finds its own object's value.
// expect: 1 10 2 20 1 10
// expect: 11 22 11
// expect: 3 20 4 40 3 40
// expect: extra=x Nil
// expect: x Nil x
// expect: 7 8 Nil
Class Base
    Data nA
    Data nB
    Method New(a, b) Constructor
    Method Sum()
    Method Bump(n)
EndClass

Class Child From Base
    Data nC
    Method New(a, b) Constructor
EndClass

Method New(a, b) Class Base
    ::nA := a
    ::nB := b
Return Self

Method Sum() Class Base
Return ::nA + ::nB

Method Bump(n) Class Base
    ::nB := ::nB + n
Return Self

Method New(a, b) Class Child
    ::nA := a
    ::nB := b
    ::nC := 0
Return Self

Static Function Show(aList)
    Local i, o, cOut := ""
    For i := 1 To Len(aList)
        o := aList[i]
        cOut += " " + cValToChar(o:nA) + " " + cValToChar(o:nB)
    Next
Return SubStr(cOut, 2)

User Function Main()
    Local aList := {Base():New(1, 10), Child():New(2, 20), Base():New(1, 10)}
    Local o, p, i, cSums := ""
    ConOut(Show(aList))
    For i := 1 To Len(aList)
        cSums += " " + cValToChar(aList[i]:Sum())
        aList[i]:nA := aList[i]:nA + 2
        aList[i]:Bump(10 * i)
    Next
    ConOut(SubStr(cSums, 2))
    ConOut(Show(aList))
    o := Base():New(5, 6)
    p := Base():New(5, 6)
    o:cExtra := "x"
    ConOut("extra=" + o:cExtra, p:cExtra)
    aList := {o, p, o}
    cSums := ""
    For i := 1 To Len(aList)
        p := aList[i]
        cSums += " " + cValToChar(p:cExtra)
    Next
    ConOut(SubStr(cSums, 2))
    o := JsonObject():New()
    o["NA"] := 7
    o["NB"] := 8
    ConOut(o:nA, o:nB, o:nC)
Return
