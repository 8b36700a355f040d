// args: ast {file}
Class Shape
    Data nSides
    Method New() Constructor
    Method Area()
EndClass

Method New() Class Shape
Return Self

Function Describe(oShape, cName)
Return cName

ConOut("top level")
