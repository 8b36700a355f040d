// A LOCAL is seen only by its own function; a PRIVATE by the functions it
// calls, until it returns or an error unwinds it.
// expect: outer
// expect: Nil
// expect: inner
// expect: outer
// expect: restored after error: outer
User Function Main()
    Local cLocal := "local"
    Private cName := "outer"
    Show()
    ShowLocal()
    SetPrivate()
    Show()
    Try
        Fails()
    Catch oErr
        ConOut("restored after error: " + cName)
    EndTry
Return

Static Function Show()
    ConOut(cName)
Return

Static Function ShowLocal()
    ConOut(cLocal)
Return

Static Function SetPrivate()
    Private cName := "inner"
    Show()
Return

Static Function Fails()
    Private cName := "failing"
    Throw "boom"
Return
