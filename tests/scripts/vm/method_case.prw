// A method whose exact name is not found is looked for without regard to
// letter case, through the parent classes too; an exact name still wins.
// expect: Save 1
// expect: Save 1
// expect: Save 1
// expect: lower
// expect: upper
Class Base
    Data nId
    Method Save()
EndClass

Class Child From Base
    Method New(nId) Constructor
    Method pick()
    Method PICK()
EndClass

Method New(nId) Class Child
    ::nId := nId
Return Self

Method Save() Class Base
    ConOut("Save " + ::nId)
Return Nil

Method pick() Class Child
    ConOut("lower")
Return Nil

Method PICK() Class Child
    ConOut("upper")
Return Nil

User Function Main()
    Local o := Child():New(1)
    o:Save()
    o:save()
    o:SAVE()
    o:pick()
    o:PICK()
Return
