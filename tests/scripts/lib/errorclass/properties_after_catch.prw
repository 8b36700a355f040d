// An ErrorClass object describes a program's own error through its
// properties; THROW turns it into the error object a CATCH receives.
// expect: O Object:ErrorClass
// expect: [] 0
// expect: .T.
// expect: caught: bad
// expect: bad 12 ERROR O
// expect: []
// expect: empty: [] 0
// expect: ERRORCLASS
User Function Main()
    Local oErr := ErrorClass():New()
    Local oCaught, oSame
    ConOut(oErr:Type(), oErr:ToString())
    ConOut("[" + oErr:Description + "]", oErr:GenCode)
    oSame := oErr:New()
    ConOut(oSame == oErr)
    oErr:Description := "bad"
    oErr:GenCode := 12.7
    Try
        Throw oErr
    Catch oCaught
        ConOut("caught: " + oCaught)
        ConOut(oCaught:Description, oCaught:GenCode, oCaught:Severity, ValType(oCaught))
        // The caught value is an error object, not the ErrorClass object.
        ConOut("[" + GetClassName(oCaught) + "]")
    EndTry
    // Made in any letter case; one without properties throws an empty text.
    Try
        Throw errorclass()
    Catch oCaught
        ConOut("empty: [" + oCaught:Description + "]", oCaught:GenCode)
    EndTry
    // Written in capitals the name reaches the class table's record.
    ConOut(GetClassName(ERRORCLASS()))
Return
