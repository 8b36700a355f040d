// Blocks capture the variables they use by reference: writes through the
// block reach the function, and a block outlives the frame it was made in.
// expect: 15
// expect: 11
// expect: 16
// expect: 1
// expect: 2
// expect: 1
// expect: 3
// expect: 13
// expect: 23
// expect: {|| ... }
// expect: Nil
User Function Main()
    Local n := 10
    Local bAdd := {|x| x + n}
    Local bInc := {|| n := n + 1}
    Local bFirst, bSecond, bOuter
    ConOut(Eval(bAdd, 5))
    Eval(bInc)
    ConOut(n)
    ConOut(Eval(bAdd, 5))
    bFirst := MakeCounter()
    bSecond := MakeCounter()
    ConOut(Eval(bFirst))
    ConOut(Eval(bFirst))
    ConOut(Eval(bSecond))
    ConOut(Eval(bFirst))
    // A block made inside a block shares the outer block's captured cell.
    bOuter := {|a| {|b| a + b + n}}
    ConOut(Eval(Eval(bOuter, 1), 1))
    n := 20
    ConOut(Eval(Eval(bOuter, 1), 2))
    ConOut(bAdd)
    ConOut(Eval({|| }))
Return

Static Function MakeCounter()
    Local nCount := 0
Return {|| nCount := nCount + 1}
