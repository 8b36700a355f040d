// Method calls at sites that meet different receivers: a parent, a child
// that overrides one method and inherits another, and a plain value. The
// calls made straight from a variable (v:M(), v:M(x)) and through Self
// (::M()) enter the method each receiver's class resolves, with Self and
// the argument in place; fewer or more arguments than parameters, a
// variable captured by a block, an argument that is no number and a
// method that replaces the variable its receiver came from all behave as
// ordinary calls, and a site that has resolved a method still reports a
// receiver that is no object.
// expect: 10 200 10
// expect: 15 260 17
// expect: 15 260 17
// expect: Nil|Nil 1|1
// expect: 3 3
// expect: cap=5 txt=ab
// expect: old=1 new=2 held=1
// expect: getter 6 setter 7
// expect: 1
// expect runtime error: cannot call method Value on non-object (type *advplrt.NumberValue)
Class Base
    Data nV
    Method New(n) Constructor
    Method Value()
    Method Twice()
    Method Add(n)
    Method Args(a, b)
    Method Swap(o)
EndClass

Class Child From Base
    Method Value()
EndClass

Method New(n) Class Base
    ::nV := n
Return Self

Method Value() Class Base
Return ::nV

Method Twice() Class Base
Return ::Value() * 2

Method Add(n) Class Base
    ::nV := ::nV + n
Return Self

Method Args(a, b) Class Base
Return cValToChar(a) + "|" + cValToChar(b)

Method Swap(o) Class Base
Return o

Method Value() Class Child
Return ::nV * 10

Static Function Row(aList, cMethod)
    Local i, o, cOut := ""
    For i := 1 To Len(aList)
        o := aList[i]
        If cMethod == "Value"
            cOut += " " + cValToChar(o:Value())
        Else
            cOut += " " + cValToChar(o:Twice() / 2)
        EndIf
    Next
Return SubStr(cOut, 2)

User Function Main()
    Local aList := {Base():New(10), Child():New(20), Base():New(10)}
    Local o, i, n := 5, bKeep, cText := "ab", oOld, oNew
    ConOut(Row(aList, "Value"))
    For i := 1 To Len(aList)
        o := aList[i]
        o:Add(n)
        o:Add(i - 1)
    Next
    ConOut(Row(aList, "Value"))
    ConOut(Row(aList, "Twice"))
    // No argument, then one more than the parameters.
    o := Base():New(1)
    ConOut(o:Args() + " " + o:Args(1, 1, 1))
    // A captured receiver and a captured argument.
    bKeep := {|| o:nV + n }
    o:nV := 0
    o:Add(n)
    ConOut(cValToChar(o:nV + Len(cText) - 4) + " " + cValToChar(Eval(bKeep) - 7))
    ConOut("cap=" + cValToChar(o:Value()) + " txt=" + o:Swap(cText))
    // The method's answer replaces the variable the receiver came from.
    oOld := Base():New(1)
    oNew := Base():New(2)
    o := oOld
    o := o:Swap(oNew)
    ConOut("old=" + cValToChar(oOld:Value()) + " new=" + cValToChar(o:Value()) + " held=" + cValToChar(oOld:nV))
    // Getters and setters in a loop.
    o := Base():New(0)
    For i := 1 To 3
        o:Add(i)
    Next
    ConOut("getter " + cValToChar(o:Value()) + " setter " + cValToChar(o:Add(1):Value()))
    // A site that has resolved a method meets a number.
    For i := 1 To 2
        o := IIf(i == 1, Base():New(1), 7)
        ConOut(o:Value())
    Next
Return
