// GetJsonText, HasProperty and DelName look a name up the same way: as
// given, else upper-cased (where oJson:name := x stores it).
// expect: Nil
// expect: 1 .T. .F.
// expect: x .T. .T.
// expect: {a, Mixed, NAME}
// expect: NULL .F.
// expect: .T. .F. .T.
// expect: {Mixed}
// expect: NULL .F. .F. .F.
User Function Main()
    Local oJson := JsonObject():New()
    ConOut(oJson:FromJson('{"a": 1, "Mixed": "m"}'))
    ConOut(oJson:GetJsonText("a"), oJson:HasProperty("a"), oJson:HasProperty("A"))
    oJson:name := "x"
    ConOut(oJson:GetJsonText("name"), oJson:HasProperty("name"), oJson:HasProperty("NAME"))
    ConOut(oJson:GetNames())
    // Names read from JSON keep their case: no other spelling finds them.
    ConOut(oJson:GetJsonText("mixed"), oJson:HasProperty("MIXED"))
    ConOut(oJson:DelName("name"), oJson:DelName("name"), oJson:DelName("a"))
    ConOut(oJson:GetNames())
    ConOut(oJson:GetJsonText(1), oJson:HasProperty(), oJson:DelName(Nil), JsonObject():New():DelName("x"))
Return
