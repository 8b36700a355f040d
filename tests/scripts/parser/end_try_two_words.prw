// END TRY in two words closes a TRY like ENDTRY.
User Function Main()
    Local cSeen := ""
    Try
        cSeen += "body "
        Throw ErrorClass():New()
    Catch oErr
        cSeen += "catch"
    End Try
    ConOut(cSeen)          // expect: body catch
Return
