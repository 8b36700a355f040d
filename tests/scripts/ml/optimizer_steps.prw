// SGD and Adam over the Variables of an array: STEP updates the shared
// values in place, ZEROGRAD clears the gradients; both answer self, and do
// nothing before a successful NEW.
Local x := Variable():FromArray({1, -2}, {2})
Local t := x:Value()
Local o := SGD():New({x})
x:Mul(x):Sum():Backward()
ConOut(x:Grad():ToArray())                 // expect: {2, -4}
// No rate given: 0.
ConOut(o:Step() == o, x:Value():ToArray()) // expect: .T. {1, -2}
o := SGD():New({x}, 0.25)
o:Step()
ConOut(t:ToArray())                        // expect: {0.5, -1}

Local idle := Adam()
ConOut(idle:Step() == idle, idle:ZeroGrad() == idle, x:Value():ToArray()) // expect: .T. .T. {0.5, -1}

// Adam's first step moves each element by the rate against its gradient.
Local a := Adam():New({x}, 0.1)
a:Step()
ConOut(Round(x:Value():Get({1}), 6), Round(x:Value():Get({2}), 6))  // expect: 0.4 -0.9
a:ZeroGrad()
ConOut(x:Grad():ToArray())                 // expect: {0, 0}
a:Step()
ConOut(Round(x:Value():Get({1}), 6))       // expect: 0.4

Local aCases := { ;
    {|| SGD():New() }, ;
    {|| SGD():New(x) }, ;
    {|| SGD():New({x, 5}) }, ;
    {|| SGD():New({x, t}) }, ;
    {|| Adam():New("x") }, ;
    {|| Adam():New({t}) }, ;
    {|| SGD():Foo() }, ;
    {|| Adam():Bar(1) } }
Local i, e
For i := 1 To Len(aCases)
    TRY
        Eval(aCases[i])
        ConOut("no error")
    CATCH e
        ConOut(e:Description)
    ENDTRY
Next
// expect: SGD:New requer um array de Variables
// expect: SGD:New requer um array de Variables
// expect: SGD:New: elemento não é Variable
// expect: SGD:New: elemento não é Variable
// expect: Adam:New requer um array de Variables
// expect: Adam:New: elemento não é Variable
// expect: SGD: método desconhecido FOO
// expect: Adam: método desconhecido BAR

// A failed NEW keeps the optimiser the object had.
x:Mul(x):Sum():Backward()
TRY
    o:New({5}, 1)
CATCH e
ENDTRY
o:Step()
ConOut(Round(x:Value():Get({1}), 6))       // expect: 0.2
// An empty array gives an optimiser without parameters.
ConOut(ValType(SGD():New({}, 1):Step())) // expect: O
