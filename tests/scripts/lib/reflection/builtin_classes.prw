// Objects of built-in classes have no class record, except those made under
// the class table's upper-case keys.
// expect: .F. .F. {} {}
// expect: .F. .F. {} {}
// expect: {{description, , 1}, {genCode, 0, 1}} {{NEW, {}}} .T. .T.
// expect: JsonObject ErrorClass ERRORCLASS
User Function Main()
    Local oJson := JsonObject(), oErr := ErrorClass(), oRec := ERRORCLASS()
    ConOut(AttIsMemberOf(oJson, "x"), MethIsMemberOf(oJson, "ToJson"), ClassDataArr(oJson), ClassMethArr(oJson))
    ConOut(AttIsMemberOf(oErr, "Description"), MethIsMemberOf(oErr, "New"), ClassDataArr(oErr), ClassMethArr(oErr))
    ConOut(ClassDataArr(oRec), ClassMethArr(oRec), AttIsMemberOf(oRec, "DESCRIPTION"), MethIsMemberOf(oRec, "new"))
    ConOut(GetClassName(oJson), GetClassName(oErr), GetClassName(oRec))
Return
