// A property of an object a variable holds, compared and summed where it
// lies: objects of two layouts at one site, every comparison, a number or a
// variable to compare with, and what is no number taking the general path.
// expect: compared <1~|>=!~|>=| summed 252 abc
// expect: text .T. .T.
// expect: nil not greater
// expect: captured 13 13
// expect: products 118 94 120
// expect: product modulo by zero: modulo by zero 5
// expect: product of texts xbc
// expect: text plus number x3
// expect: no object not greater
Class Base
    Data nA
    Data cName
    Method New(a, cName) Constructor
EndClass

Class Child From Base
    Data nC
    Method New(a, cName) Constructor
EndClass

Method New(a, cName) Class Base
    ::nA := a
    ::cName := cName
Return Self

Method New(a, cName) Class Child
    ::nC := -a
    ::nA := a
    ::cName := cName
Return Self

User Function Main()
    Local aItems := {Base():New(1, "a"), Child():New(5, "b"), Base():New(9, "c")}
    Local o, i, s := 0, t := "", nLimit := 5, cOut := "", bBlock, oErr, p, q

    For i := 1 To Len(aItems)
        o := aItems[i]
        If o:nA > 4
            cOut += ">"
        EndIf
        If o:nA >= nLimit
            cOut += "="
        EndIf
        If o:nA < 5
            cOut += "<"
        EndIf
        If o:nA <= 1
            cOut += "1"
        EndIf
        If o:nA == nLimit
            cOut += "!"
        EndIf
        If o:nA != 9
            cOut += "~"
        EndIf
        cOut += "|"
        s := s + o:nA
        s := s * o:nA
        s := s - o:nA
        t := t + o:cName
    Next
    ConOut("compared", cOut, "summed", s, t)

    // A text compared, a missing value, a captured sum: the general path.
    o := aItems[2]
    ConOut("text", o:cName > "a", o:cName == "b")
    o:nA := Nil
    cOut := "nil"
    Try
        If o:nA > 1
            cOut += " greater"
        Else
            cOut += " not greater"
        EndIf
    Catch oErr
        cOut += " " + oErr:Description
    EndTry
    ConOut(cOut)
    o:nA := 3
    s := 10
    bBlock := {|| s}
    s := s + o:nA
    ConOut("captured", s, Eval(bBlock))

    // s := s op (v:a op w:b), of two objects or of one.
    s := 0
    For i := 1 To Len(aItems)
        p := aItems[i]
        q := aItems[4 - i]
        s += p:nA * q:nA
        s += p:nA * p:nA
    Next
    p := aItems[3]
    q := aItems[2]
    i := 100
    i -= p:nA - q:nA
    t := 10
    t *= q:nA + p:nA
    ConOut("products", s, i, t)
    q:nA := 0
    s := 5
    Try
        s += p:nA % q:nA
    Catch oErr
        ConOut("product modulo by zero:", oErr:Description, s)
    EndTry
    s := "x"
    s += q:cName + p:cName
    ConOut("product of texts", s)
    q:nA := 3
    s := "x"
    Try
        s := s + o:nA
        ConOut("text plus number", s)
    Catch oErr
        ConOut("text plus number:", oErr:Description, s)
    EndTry
    o := "not an object"
    cOut := "no object"
    Try
        If o:nA > 1
            cOut += " greater"
        Else
            cOut += " not greater"
        EndIf
    Catch oErr
        cOut += " " + oErr:Description
    EndTry
    ConOut(cOut)
Return
