// ErrorClass answers only New; any other method ends the run, whatever
// TRY is active.
// expect: before
// expect runtime error: unknown method FOO on ErrorClass
User Function Main()
    Local oErr := ErrorClass():New(), oCaught
    ConOut("before")
    Try
        oErr:Foo()
    Catch oCaught
        ConOut("not caught here")
    EndTry
Return
