// A value worked out before tested against Nil and jumped on: entries of a
// JsonObject present and absent, a function's answer, an element, and
// values of other kinds (a text, a number, a logical, an array, objects,
// which take the plain instructions), with == and !=, in IF and WHILE; the
// orderings with Nil go the plain way.
// expect: keys 2 absent 3
// expect: answers Nil-yes 0-no .T.-no
// expect: kinds 0 1 0 1 0 1 0
// expect: equal-class 0 plain-class 0
// expect: while 4
// expect: ordered .F. .T.
Class Always
    Method New() Constructor
    Method Equals(o)
EndClass
Method New() Class Always
Return Self
Method Equals(o) Class Always
Return .T.

Class Plain
    Data n
    Method New() Constructor
EndClass
Method New() Class Plain
Return Self

User Function Main()
    Local oJson := JsonObject():New(), aKeys := {"a", "b", "c", "d", "e"}, i, nFound := 0, nAbsent := 0
    Local aValues, cOut := "", aList := {1, 2, 3, 4, Nil, 6}, nCount := 0, nAt := 0
    oJson["a"] := 1
    oJson["c"] := Nil
    oJson["d"] := "x"
    For i := 1 To Len(aKeys)
        If oJson[aKeys[i]] != Nil
            nFound++
        Else
            nAbsent++
        EndIf
    Next
    ConOut("keys", nFound, "absent", nAbsent)
    cOut := "answers"
    cOut += " " + iif(Answer(0) == Nil, "Nil-yes", "Nil-no")
    cOut += " " + iif(Answer(1) == Nil, "0-yes", "0-no")
    cOut += " " + iif(Answer(2) == Nil, ".T.-yes", ".T.-no")
    ConOut(cOut)
    aValues := {"t", Nil, 0, Nil, .F., Nil, {}}
    cOut := "kinds"
    For i := 1 To Len(aValues)
        If Pick(aValues, i) == Nil
            cOut += " 1"
        Else
            cOut += " 0"
        EndIf
    Next
    ConOut(cOut)
    ConOut("equal-class", iif(Always():New() == Nil, 1, 0), "plain-class", iif(Plain():New() == Nil, 1, 0))
    While aList[nAt + 1] != Nil
        nAt++
        nCount++
    EndDo
    ConOut("while", nCount)
    ConOut("ordered", Answer(1) < Nil, Answer(1) >= Nil)
Return

Static Function Pick(a, i)
Return a[i]

Static Function Answer(n)
    If n == 1
        Return 0
    ElseIf n == 2
        Return .T.
    EndIf
Return Nil
