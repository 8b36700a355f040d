// Inherited methods and properties, objects made in the loop: a parent
// class whose method reads properties its child sets, 200,000 shapes made
// one by one and asked for their area through the inherited method.
Class Shape
    Data nW
    Data nH
    Method New(nW, nH) Constructor
    Method Area()
EndClass

Class Box From Shape
    Data nD
    Method New(nW, nH, nD) Constructor
    Method Volume()
EndClass

Method New(nW, nH) Class Shape
    ::nW := nW
    ::nH := nH
Return Self

Method Area() Class Shape
Return ::nW * ::nH

Method New(nW, nH, nD) Class Box
    ::nW := nW
    ::nH := nH
    ::nD := nD
Return Self

Method Volume() Class Box
Return ::Area() * ::nD

User Function Main()
    Local i, oShape, nSum := 0
    For i := 1 To 200000
        If i % 3 == 0
            oShape := Shape():New(i % 11, i % 7)
            nSum := nSum + oShape:Area()
        Else
            oShape := Box():New(i % 11, i % 7, i % 5)
            nSum := nSum + oShape:Area() + oShape:Volume() + oShape:nD
        EndIf
    Next
    ConOut(nSum)
Return
