// EVAL of a value that is not a block gives Nil and leaves the stack whole.
// expect: Nil
// expect: 3
// expect: after
User Function Main()
    Local x := 5
    ConOut(Eval(x))
    ConOut(1 + Eval({|| 2}))
    ConOut("after")
Return
