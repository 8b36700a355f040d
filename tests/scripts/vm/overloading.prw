// A class's OPERATOR methods stand in for +, -, *, / and == when the object
// is on the left; on the right it is never asked.
// expect: 350
// expect: 110
// expect: 5
// expect: -1
// expect: 600
// expect: yes
// expect: .F.
// expect: caught: cannot split by zero
// expect: 40
Class Money
    Data nCents
    Method New(nCents) Constructor
EndClass

Method New(nCents) Class Money
    ::nCents := nCents
Return Self

Operator Add(xOther) Class Money
Return Money():New(::nCents + iif(xOther:Type() == "O", xOther:nCents, xOther))

Operator Mult(nBy) Class Money
Return Money():New(::nCents * nBy)

Operator Div(nBy) Class Money
    If nBy == 0
        Throw "cannot split by zero"
    EndIf
Return Money():New(::nCents / nBy)

Operator Compare(xOther) Class Money
Return "yes"

User Function Main()
    Local a := Money():New(100)
    Local b := Money():New(250)
    Local oErr
    ConOut((a + b):nCents)
    ConOut((a + 10):nCents)
    ConOut(5 + a)
    ConOut(a - 1)
    ConOut((a * 6):nCents)
    ConOut(a == b)
    ConOut(a != a)
    Try
        b := a / 0
    Catch oErr
        ConOut("caught: " + oErr)
    EndTry
    ConOut((a / 2.5):nCents)
Return
