// Request bodies read into a JsonObject: FromJson answers Nil once the
// object holds the document's members, else the error's text and the
// members stay as they were, so `If !Empty(cErr)` tells a failure.
// expect: accepted {"keep": 1}
// expect: rejected [JSON document is not an object] {"keep": 1}
// expect: rejected [JSON document is not an object] {"keep": 1}
// expect: rejected [invalid JSON at byte 0] {"keep": 1}
// expect: rejected [invalid JSON at byte 7] {"keep": 1}
// expect: rejected [invalid JSON at byte 9] {"keep": 1}
// expect: rejected [invalid JSON at byte 1] {"keep": 1}
// expect: rejected [invalid JSON at byte 7] {"keep": 1}
// expect: rejected [JSON text expected] {"keep": 1}
// expect: rejected [JSON text expected] {"keep": 1}
// expect: accepted {"x": 3, "y": null}
// expect: J J J O
User Function Main()
    Local oBody := JsonObject():New()
    Local aBodies := {'{"keep": 1}', '[1, 2]', '12', '', '{"a": 1', '{"a": 1} x', "{'a': 1}", '{"a": 01}', 5, Nil, ;
                      '{"x": 2, "y": null, "x": 3}'}
    Local nI
    For nI := 1 To Len(aBodies)
        ConOut(ReadBody(oBody, aBodies[nI]))
    Next
    // A JsonObject, one read from a document and a JSON literal type as "J".
    oBody:FromJson('{"inner": {"k": 1}}')
    ConOut(ValType(oBody), ValType(oBody["inner"]), ValType({"k": 1}), ValType(ErrorClass():New()))
Return

// The body's members as JSON, or why the body was refused.
Static Function ReadBody(oBody, cBody)
    Local cErr := oBody:FromJson(cBody)
    If !Empty(cErr)
        Return "rejected [" + cErr + "] " + oBody:ToJson()
    EndIf
Return "accepted " + oBody:ToJson()
