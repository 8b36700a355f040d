// A JSON literal answers the JsonObject methods; its names are upper-cased
// like every name written in source.
// expect: {"B": 1, "A": [1, {"X": "y"}]}
// expect: .T. .T. 1
// expect: Nil {"k": null}
User Function Main()
    Local o := {"b": 1, "a": {1, {"x": "y"}}}
    ConOut(o:ToJson())
    ConOut(o:HasProperty("b"), o:HasProperty("B"), o:GetJsonText("b"))
    ConOut(o:FromJson('{"k": null}'), o:ToJson())
Return
