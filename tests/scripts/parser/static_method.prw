// STATIC METHOD declares a class's method and heads its implementation; the
// implementation ends the routine before it.
Class Calc
    Data nBase
    Method New() Constructor
    Static Method Twice(n)
    Public Static Method Name()
EndClass

Method New() Class Calc
    ::nBase := 1
Return Self

Static Method Twice(n) Class Calc
Return n * 2

Static Method Name() Class Calc
Return "Calc"

User Function Main()
    Local oCalc := Calc():New()
    ConOut(oCalc:Twice(21), oCalc:Name())   // expect: 42 Calc
Return
