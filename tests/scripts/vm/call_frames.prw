// Frames entered and left by the loop itself: argument counts that differ
// from the parameters, slots reused by later calls, locals handed back,
// captured locals, one method call site meeting several classes, macro
// returns and PRIVATE bindings undone on return.
// expect: surplus 1 4 | fewer 1 U U
// expect: fresh U U U | fresh U U U
// expect: moved 3 3 abc
// expect: captured 5 6 4 40
// expect: nested 12 7
// expect: sites A1 B2 A3 B4 | 28
// expect: macro 11 22 done
// expect: private 1 outer
// expect: operands ab ab 0 -3 22
Class Alpha
    Data cTag
    Method New() Constructor
    Method Tag(n, extra)
EndClass

Method New() Class Alpha
    ::cTag := "A"
Return Self

Method Tag(n, extra) Class Alpha
Return ::cTag + cValToChar(n)

Class Beta From Alpha
    Method New() Constructor
    Method Tag(n)
EndClass

Method New() Class Beta
    ::cTag := "B"
Return Self

Method Tag(n) Class Beta
Return ::cTag + cValToChar(n)

User Function Main()
    Local aList := {1, 2, 3}, b, aObj, i, cOut := "", aHold := {Nil}
    Private n := 11
    ConOut("surplus " + One(1, {2}, "3") + " " + One(4, 5) + " | fewer " + Three(1))
    // Slots another call filled with strings and arrays read Nil again.
    Fill()
    ConOut("fresh " + Blank() + " | fresh " + Blank())
    ConOut("moved " + cValToChar(Len(Keep(aList))) + " " + cValToChar(Len(aList)) + " " + Keep("abc"))
    b := Capture()
    ConOut("captured " + cValToChar(Eval(b, 0)) + " " + cValToChar(Eval(b, 1)) + " " + CapturedValue(aHold) + ;
        " " + cValToChar(Eval(aHold[1])))
    // A call in the middle of an expression: the values below it stay.
    ConOut("nested " + cValToChar(2 + Twice(5)) + " " + cValToChar(1 + Keep(Twice(3))))
    aObj := {Alpha():New(), Beta():New()}
    For i := 1 To 4
        cOut += iif(i == 1, "", " ") + aObj[(i + 1) % 2 + 1]:Tag(i, "x")
    Next
    ConOut("sites " + cOut + " | " + cValToChar(Len(aObj[1]:Tag(7))) + cValToChar(Val(SubStr(aObj[2]:Tag(8), 2))))
    ConOut("macro " + cValToChar(&("Abs(-11)")) + " " + cValToChar(&("n + 11")) + " done")
    ConOut("private " + cValToChar(WithPrivate()) + " " + Outer())
    // Calls of one computed argument and computed returns, numbers or not.
    b := "b"
    ConOut("operands " + Keep("a" + b) + " " + Sum("a", b) + " " + cValToChar(Keep(0 * -1)) + " " + ;
        cValToChar(Sum(-1, -2)) + " " + cValToChar(Keep(n * 2)))
Return

Static Function Sum(x, y)
Return x + y

Static Function One(a)
Return cValToChar(a)

Static Function Three(a, b, c)
Return cValToChar(a) + " " + ValType(b) + " " + ValType(c)

Static Function Fill()
    Local x := "text", y := {1, 2}, z := Date()
Return Nil

Static Function Blank()
    Local x, y, z
Return ValType(x) + " " + ValType(y) + " " + ValType(z)

Static Function Keep(v)
Return v

Static Function Twice(n)
Return n * 2

Static Function Capture()
    Local x := 1, b := {|d| x += d}
    x := 5
    Eval(b, 0)
Return b

// The local handed back is also the block's variable.
Static Function CapturedValue(aHold)
    Local x := 1
    aHold[1] := {|| x * 10}
    x := 4
Return cValToChar(x)

Static Function WithPrivate()
    Private cWho := "inner"
Return 1

Static Function Outer()
    Private cWho := "outer"
    WithPrivate()
Return cWho
