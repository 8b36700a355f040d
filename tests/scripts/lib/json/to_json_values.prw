// ToJson writes each kind of member in its JSON form: numbers as "%g" lays
// out their shortest digits, dates as YYYY-MM-DD, nested arrays and objects
// as JSON, blocks as their text. A value that contains itself cannot be
// written.
// expect: {"N": 1e+06, "F": 0.5, "S": "a\"b\\c", "D": "0001-01-02", "L": false, "U": null, "A": [1, "two", [3]], "O": {"k": "v"}, "B": "{|| ... }"}
// expect: {}
// expect: caught: ToJson: value contains itself or nests too deeply
// expect: {"k": "v", "BACK": null}
// expect: {"A": 5, "B": 123456, "C": 1.23456789e+08, "D": 1e-05, "E": -0.25}
User Function Main()
    Local oJson := JsonObject():New()
    Local oChild := JsonObject():New()
    Local dDay := CToD("01/01/0001")
    Local oErr
    oJson:n := 1000000
    oJson:f := 0.5
    oJson:s := 'a"b\c'
    oJson:d := dDay + 1
    oJson:l := .F.
    oJson:u := Nil
    oJson:a := {1, "two", {3}}
    oChild:FromJson('{"k": "v"}')
    oJson:o := oChild
    oJson:b := {|| 1}
    ConOut(oJson:ToJson())
    ConOut(JsonObject():New():ToJson())
    oChild:back := oJson
    Try
        oJson:ToJson()
    Catch oErr
        ConOut("caught: " + oErr)
    EndTry
    // Cutting the loop makes it writable again (and lets it be freed).
    oChild:back := Nil
    ConOut(oChild:ToJson())
    oJson := JsonObject():New()
    oJson:a := 5
    oJson:b := 123456
    oJson:c := 123456789
    oJson:d := 0.00001
    oJson:e := -0.25
    ConOut(oJson:ToJson())
Return
