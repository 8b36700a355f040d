// One read or write site meets a different PRIVATE binding on each call:
// bindings come and go as functions declare and leave them, and the same
// macro text reads whichever binding is current.
User Function Main()
    Local i, aSeen := {}
    For i := 1 To 3
        AAdd(aSeen, Outer(i))
        AAdd(aSeen, Peek())
    Next
    ConOut(aSeen[1], aSeen[2], aSeen[3], aSeen[4], aSeen[5], aSeen[6])
    Private x := "top"
    ConOut(Outer(9), Peek())
    ConOut(Shadow(), Peek())
Return

Static Function Outer(n)
    Private x := n * 10
    x := x + Inner()
Return Peek()

Static Function Inner()
    // Reads the caller's binding, then shadows it for its own callee.
    Local nBefore := x
    Private x := 1
Return nBefore + Peek()

Static Function Peek()
Return &("x")

Static Function Shadow()
    Private x := "inner"
    x := x + "!"
Return Peek()
// expect: 21 Nil 41 Nil 61 Nil
// expect: 181 top
// expect: inner! top
