// Methods with named arguments, methods found through the parent class, and
// the methods every value has, which a class cannot replace.
// expect: a=Nil b=2
// expect: saved 7
// expect: Object:Child
// expect: O
// expect: .T. .F.
Class Base
    Data nId
    Method Save()
EndClass

Class Child From Base
    Method New(nId) Constructor
    Method Show(a, b)
    Method ToString()
EndClass

Method New(nId) Class Child
    ::nId := nId
Return Self

Method Show(a, b) Class Child
    ConOut("a=" + a + " b=" + b)
Return Nil

Method ToString() Class Child
Return "my own text"

Method Save() Class Base
    ConOut("saved " + ::nId)
Return .T.

User Function Main()
    Local o := Child():New(7)
    Local p := Child():New(7)
    o:Show(b := 2)
    o:Save()
    ConOut(o:ToString())
    ConOut(o:Type())
    ConOut(o:Equals(o), o:Equals(p))
Return
