// ToJson writes each kind of member in its JSON form: whole numbers below
// 2^53 as integers (a typed reader takes 1000000 for an integer field),
// other numbers in their shortest digits, dates as YYYY-MM-DD, nested arrays and objects
// as JSON, blocks as their text. A value that contains itself cannot be
// written.
// expect: {"N": 1000000, "F": 0.5, "S": "a\"b\\c", "D": "0001-01-02", "L": false, "U": null, "A": [1, "two", [3]], "O": {"k": "v"}, "B": "{|| ... }"}
// expect: {}
// expect: caught: ToJson: value contains itself or nests too deeply
// expect: {"k": "v", "BACK": null}
// expect: {"A": 5, "B": 123456, "C": 123456789, "D": 1e-05, "E": -0.25, "T": 2737654.57, "Q": -15000000}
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
    oJson:t := 2737654.57
    oJson:q := -1500 * 10000
    ConOut(oJson:ToJson())
Return
