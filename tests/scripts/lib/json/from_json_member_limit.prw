// A document with more members than an object holds (10,000) is refused as
// a whole with the error's text, the object left as it was; one at the limit
// is read whole.
User Function Main()
    Local oJson := JsonObject():New()
    ConOut(oJson:FromJson(Members(10000)), Len(oJson:GetNames()))     // expect: Nil 10000
    ConOut(oJson:FromJson(Members(20000)), Len(oJson:GetNames()))     // expect: too many members at byte 147796 10000
    ConOut(oJson:HasProperty("m10000"), oJson["m9999"])               // expect: .F. 9999
Return

// {"m0": 0, "m1": 1, ...} with nCount members.
Static Function Members(nCount)
    Local cText := "{", i
    For i := 0 To nCount - 1
        cText += If(i > 0, ", ", "") + '"m' + LTrim(Str(i)) + '": ' + LTrim(Str(i))
    Next
Return cText + "}"
