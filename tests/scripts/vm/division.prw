// Division where the operands are numbers (alone and in fused forms: a
// stored quotient, a sum, an index, a function's answer) and where they are
// not: a divisor of zero of either sign fails as the general path does.
// expect: quotients 3.50 4.00 4.50  8.00 30  0
// expect: 1 division by zero
// expect: 2 division by zero
// expect: 3 division by zero
// expect: 4 division by zero
// expect: 5 division by zero
// expect: 6 division by zero
// expect: text N nil N
// expect: function 4.5 1.5
User Function Main()
    Local a := 7, b := 2, z := 0, s := 1, aList := {10, 20, 30}, oErr, x, i, cOut := ""
    x := a / b
    cOut += Str(x, 5, 2)
    x := (a + 1) / b
    cOut += Str(x, 5, 2)
    s := s + (a * 2) / 4
    cOut += Str(s, 5, 2)
    s := s + a / b
    cOut += Str(s, 6, 2)
    x := aList[a / b]
    cOut += Str(x, 3)
    x := aList[a / b + 1]
    cOut += Str(x, 3)
    ConOut("quotients" + cOut)
    For i := 1 To 6
        cOut := ""
        Try
            Do Case
            Case i == 1
                x := a / z
            Case i == 2
                x := a / 0
            Case i == 3
                s := s + a / z
            Case i == 4
                x := aList[a / z]
            Case i == 5
                x := (a + 1) / -0
            Otherwise
                x := Max(a, b) / z
            EndCase
            cOut := "no error " + Str(x)
        Catch oErr
            cOut := oErr:Description
        EndTry
        ConOut(i, cOut)
    Next
    ConOut("text", ValType("8" / 2), "nil", ValType(Nil / 2))
    ConOut("function", Half(9), Ratio(7, 4))
Return

Static Function Half(n)
Return n / 2

Static Function Ratio(a, b)
Return (a - 1) / b
