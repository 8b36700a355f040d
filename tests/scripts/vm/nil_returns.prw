// Functions ending with Nil as their result, written as application code
// writes them (Return Nil, a bare Return, no Return at all): called as
// statements, their result kept or compared, from a method, with a PRIVATE
// to restore, a block among the locals and a return from inside a loop.
// expect: logged 3 last C
// expect: kept .T. .T. .T. .T.
// expect: private outer
// expect: inside loop 4 U
// expect: box 7 U
Static aLog := {}

Class Box
    Data nValue
    Method New() Constructor
    Method Put(n)
EndClass

Method New() Class Box
    ::nValue := 0
Return Self

Method Put(n) Class Box
    ::nValue := n
Return Nil

User Function Main()
    Local oBox := Box():New()
    Private cScope := "outer"
    LogLine("A")
    LogLine("B")
    NoReturn("C")
    ConOut("logged", Len(aLog), "last", aLog[Len(aLog)])
    ConOut("kept", LogLine("D") == Nil, BareReturn() == Nil, NoReturn("E") == Nil, ValType(LogLine("F")) == "U")
    SetScope()
    ConOut("private", cScope)
    ConOut("inside loop", FirstOver(3), ValType(FirstOver(99)))
    oBox:Put(7)
    ConOut("box", oBox:nValue, ValType(oBox:Put(7)))
Return

Static Function LogLine(cText)
    AAdd(aLog, cText)
Return Nil

Static Function BareReturn()
Return

Static Function NoReturn(cText)
    AAdd(aLog, cText)

Static Function SetScope()
    Private cScope := "inner"
    LogLine(cScope)
Return Nil

Static Function FirstOver(nLimit)
    Local i, bSeen := {|n| n > nLimit}
    For i := 1 To 5
        If Eval(bSeen, i)
            Return i
        EndIf
    Next
Return Nil
