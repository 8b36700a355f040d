// Calls of every kind, run from source; exec_announced.prw and exec_plain.prw
// run it from bytecode files with and without an announcement (NAMED_ARG
// with an empty name) before each positional argument, and print the same.
// expect: [1 2 3] [1 Nil 3] [5 Nil Nil] [Nil Nil 9]
// expect: <x> <y>
// expect: 3 6 9
// expect: caught boom
// expect: 11 no
// expect: Hello, Ana!
User Function Main()
    Local i, o, cOut := "", b := {|x, y| x + y}
    ConOut(Show(1, 2, 3), Show(1, c := 3), Show(1, a := 5), Show(c := Twice(4) + 1))
    o := Tag():New("x")
    ConOut(o:Wrap(), o:Wrap(cText := "y"))
    For i := 1 To 3
        cOut += Str(Twice(i) + i) + " "
    Next
    ConOut(RTrim(cOut))
    Try
        Raise("boom")
    Catch oErr
        ConOut("caught", oErr:Description)
    EndTry
    ConOut(Eval(b, 5, 6), IIf(Len(cOut) > 100, "yes", "no"))
    ConOut(Greet(Upper(Left("ana", 1)) + SubStr("ana", 2)))
Return

Static Function Show(a, b, c)
Return "[" + cValToChar(a) + " " + cValToChar(b) + " " + cValToChar(c) + "]"

Static Function Twice(n)
Return n * 2

Static Function Raise(cText)
    UserException(cText)
Return Nil

Static Function Greet(cName)
Return "Hello, " + cName + "!"

Class Tag
    Data cText
    Method New(cText) Constructor
    Method Wrap(cText)
EndClass

Method New(cText) Class Tag
    ::cText := cText
Return Self

Method Wrap(cText) Class Tag
Return "<" + IIf(cText == Nil, ::cText, cText) + ">"
