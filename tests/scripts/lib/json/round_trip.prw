// FromJson reads nested data into members that keep the document's names
// and order; ToJson writes nested arrays and objects back as JSON, so a
// document read and written again comes out the same.
// expect: Nil
// expect: {a, b, c, s}
// expect: {"a": 1, "b": [true, null, 2.5, "t"], "c": {"d": "x", "e": [], "f": {}}, "s": "q\"uote\\ \n"}
// expect: Nil .T.
// expect: JsonObject x .T. {}
// expect: {.T., Nil, 2.5, t}
// expect: 1 {.T., Nil, 2.5, t} NULL
// expect: Nil {"d": "y"}
User Function Main()
    Local oJson := JsonObject():New()
    Local oCopy := JsonObject():New()
    Local oInner
    ConOut(oJson:FromJson('{"a": 1, "b": [true, null, 2.5, "t"], "c": {"d": "x", "e": [], "f": {}}, "s": "q\"uote\\ \n"}'))
    ConOut(oJson:GetNames())
    ConOut(oJson:ToJson())
    ConOut(oCopy:FromJson(oJson:ToJson()), oCopy:ToJson() == oJson:ToJson())
    // A nested object is a JsonObject of its own; its members are reached by
    // indexing with the name as written.
    oInner := oJson["c"]
    ConOut(GetClassName(oInner), oInner:GetJsonText("d"), oInner:HasProperty("e"), oInner["e"])
    ConOut(oJson["b"])
    // GetJsonText gives a member's text form, NULL for a missing one.
    ConOut(oJson:GetJsonText("a"), oJson:GetJsonText("b"), oJson:GetJsonText("zz"))
    ConOut(oInner:FromJson('{"d": "y"}'), oJson["c"]:ToJson())
Return
