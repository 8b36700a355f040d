// TRY/CATCH and BEGIN SEQUENCE catch division and modulo by zero and THROW;
// the catch variable holds the error, whose text is its description.
// expect: caught: division by zero
// expect: division by zero
// expect: after try
// expect: in sequence
// expect: recovered: stopped
// expect: recovered: modulo by zero
// expect: recovered: Nil
// expect: inner caught: boom
// expect: outer caught: second
// expect: from function: deep
// expect: rethrown: division by zero
User Function Main()
    Local oErr, n := 0
    Try
        n := 1 / 0
        ConOut("not reached")
    Catch oErr
        ConOut("caught: " + oErr)
        ConOut(oErr:Description)
    EndTry
    ConOut("after try")

    Begin Sequence
        ConOut("in sequence")
        Break "stopped"
        ConOut("not reached")
    Recover Using oErr
        ConOut("recovered: " + oErr)
    End Sequence

    Begin Sequence
        n := 7 % 0
    Recover Using oErr
        ConOut("recovered: " + oErr)
    End Sequence

    Begin Sequence
        Break
    Recover Using oErr
        ConOut("recovered: " + oErr)
    End Sequence

    // The inner handler takes the first error; the outer one stays in force.
    Try
        Try
            Throw "boom"
        Catch oErr
            ConOut("inner caught: " + oErr)
        EndTry
        Throw "second"
    Catch oErr
        ConOut("outer caught: " + oErr)
    EndTry

    Try
        Deep(3)
    Catch oErr
        ConOut("from function: " + oErr)
    EndTry

    // An error raised in a CATCH goes to the next enclosing handler.
    Try
        Try
            n := 1 / 0
        Catch oErr
            Throw oErr
        EndTry
    Catch oErr
        ConOut("rethrown: " + oErr)
    EndTry
Return

Static Function Deep(nLevel)
    If nLevel == 0
        Throw "deep"
    EndIf
    Deep(nLevel - 1)
Return
