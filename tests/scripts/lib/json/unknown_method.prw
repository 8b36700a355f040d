// JsonObject answers only its own methods and the six every value has; any
// other method ends the run, whatever TRY is active.
// expect: Object:JsonObject J
// expect runtime error: unknown method FOO on JsonObject
User Function Main()
    Local oJson := JsonObject():New(), oErr
    ConOut(oJson:ToString(), oJson:Type())
    Try
        oJson:foo()
    Catch oErr
        ConOut("not caught here")
    EndTry
Return
