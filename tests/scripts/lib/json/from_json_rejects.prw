// FromJson answers .F. and leaves the members alone for anything but one
// well-formed JSON object; a good document replaces every member.
// expect: .T.
// expect: .F. .F. .F. .F. .F. .F. .F. .F. .F.
// expect: {"keep": 1}
// expect: .T. {"x": 3, "y": null}
User Function Main()
    Local oJson := JsonObject():New()
    ConOut(oJson:FromJson('{"keep": 1}'))
    ConOut(oJson:FromJson('[1, 2]'), oJson:FromJson('12'), oJson:FromJson(''), oJson:FromJson(5), ;
           oJson:FromJson(), oJson:FromJson('{"a": 1'), oJson:FromJson('{"a": 1} x'), ;
           oJson:FromJson("{'a': 1}"), oJson:FromJson('{"a": 01}'))
    ConOut(oJson:ToJson())
    // A repeated name keeps its first place and its last value.
    ConOut(oJson:FromJson('{"x": 2, "y": null, "x": 3}'), oJson:ToJson())
Return
