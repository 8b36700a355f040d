// New objects start with the typed defaults of every property their class
// and its ancestors declare (a parent written in another letter case
// included); each object gets its own array; arguments of a bare creation
// are dropped; unknown classes end the run.
// expect: '' 0 .F. 0   /  /     Nil Nil
// expect: .F.
// expect: 3 '' 0
// expect: found
// expect: ErrorClass  0 ERRORCLASS
// expect runtime error: unknown class: JsonArray
Class Person
    Data cName As Character
    Data nAge As Numeric
    Data lActive As Logical
    Data aTags As Array
    Data dBirth As Date
    Data oBoss As Object
    Data xAny
    Method Hello()
EndClass

Class Child From PERSON
    Data nLevel As Numeric
EndClass

Method Hello() Class Person
Return "found"

User Function Main()
    Local p := Person(1, 2), q := Person(), k := Child(), e
    ConOut("'" + p:cName + "'", p:nAge, p:lActive, Len(p:aTags), p:dBirth, p:oBoss, p:xAny)
    AAdd(p:aTags, 1)
    ConOut(Len(p:aTags) == Len(q:aTags))
    k:nLevel := 3
    ConOut(k:nLevel, "'" + k:cName + "'", k:nAge)
    ConOut(k:Hello())
    e := ErrorClass()
    ConOut(GetClassName(e), e:Description, e:GenCode, GetClassName(ERRORCLASS()))
    JsonArray()
Return
