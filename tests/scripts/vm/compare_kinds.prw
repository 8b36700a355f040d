// Comparisons of values of every kind with one another and with Nil: made on
// the stack, as the test of a variable against Nil, of an element against a
// value or Nil and of a value against an element, each answers as the
// operators do (different kinds are never equal but Nil and Nil, orderings
// read logicals as 1 and 0 and other kinds as 0, a text against a number as
// the number it reads as, arrays equal element by element, records by
// identity, and an object on the left of == asks its class).
// expect: == TFFFFFFFFFF FTFFFFFFFFF FFTFFFFFFFF FFFTFFFFFFF FFFFTFFFFFF FFFFFTFFFFF FFFFFFTFFFF FFFFFFFTFFF FFFFFFFFTFF FFFFFFFFFTF FFFFFFFFFFT
// expect: != FTTTTTTTTTT TFTTTTTTTTT TTFTTTTTTTT TTTFTTTTTTT TTTTFTTTTTT TTTTTFTTTTT TTTTTTFTTTT TTTTTTTFTTT TTTTTTTTFTT TTTTTTTTTFT TTTTTTTTTTF
// expect: < FFTTFTFFFFF FFTTFTFFFFF FFFFFFFFFFF FFTFFFFFFFF FFTTFTFFFFF FFTFFFFFFFF FFTTFTFFFFF FFTTFTFFFFF FFTTFTFFFFF FFTTFTFFFFF FFTTFTFFFFF
// expect: > FFFFFFFFFFF FFFFFFFFFFF TTFTTTTTTTT TTFFTFTTTTT FFFFFFFFFFF TTFFTFTTTTT FFFFFFFFFFF FFFFFFFFFFF FFFFFFFFFFF FFFFFFFFFFF FFFFFFFFFFF
// expect: <= TTTTTTTTTTT TTTTTTTTTTT FFTFFFFFFFF FFTTFTFFFFF TTTTTTTTTTT FFTTFTFFFFF TTTTTTTTTTT TTTTTTTTTTT TTTTTTTTTTT TTTTTTTTTTT TTTTTTTTTTT
// expect: >= TTFFTFTTTTT TTFFTFTTTTT TTTTTTTTTTT TTFTTTTTTTT TTFFTFTTTTT TTFTTTTTTTT TTFFTFTTTTT TTFFTFTTTTT TTFFTFTTTTT TTFFTFTTTTT TTFFTFTTTTT
// expect: fused == TFFFFFFFFFF FTFFFFFFFFF FFTFFFFFFFF FFFTFFFFFFF FFFFTFFFFFF FFFFFTFFFFF FFFFFFTFFFF FFFFFFFTFFF FFFFFFFFTFF FFFFFFFFFTF FFFFFFFFFFT
// expect: fused < FFTTFTFFFFF FFTTFTFFFFF FFFFFFFFFFF FFTFFFFFFFF FFTTFTFFFFF FFTFFFFFFFF FFTTFTFFFFF FFTTFTFFFFF FFTTFTFFFFF FFTTFTFFFFF FFTTFTFFFFF
// expect: nil TFFFFFFFFFF FTTTTTTTTTT TFFFFFFFFFF
// expect: arrays .T. .F. .T.
// expect: asked yes yes .F.
Class Probe
    Data nId
    Method New(nId) Constructor
EndClass

Method New(nId) Class Probe
    ::nId := nId
Return Self

Class Judge
    Data nId
    Method New() Constructor
EndClass

Method New() Class Judge
    ::nId := 0
Return Self

Operator Compare(xOther) Class Judge
Return "yes"

User Function Main()
    Local aValues := {Nil, 0, 2, "1", "", .T., .F., SToD("20240102"), {1}, Probe():New(1), {|| 1}}
    Local cOps := "== != < > <= >=", aOps := StrTokArr(cOps, " "), i
    For i := 1 To Len(aOps)
        ConOut(aOps[i] + " " + OnStack(aValues, aOps[i]))
    Next
    ConOut("fused == " + Elements(aValues, "=="))
    ConOut("fused < " + Elements(aValues, "<"))
    ConOut("nil " + AgainstNil(aValues))
    Arrays()
    Asked()
Return

// Each pair compared on the stack, a group of answers per left value.
Static Function OnStack(aValues, cOp)
    Local cOut := "", x, y, i, j, lHolds
    For i := 1 To Len(aValues)
        cOut += IIf(i > 1, " ", "")
        For j := 1 To Len(aValues)
            x := aValues[i]
            y := aValues[j]
            Do Case
            Case cOp == "=="
                lHolds := x == y
            Case cOp == "!="
                lHolds := x != y
            Case cOp == "<"
                lHolds := x < y
            Case cOp == ">"
                lHolds := x > y
            Case cOp == "<="
                lHolds := x <= y
            Otherwise
                lHolds := x >= y
            EndCase
            cOut += IIf(lHolds, "T", "F")
        Next
    Next
Return cOut

// The same pairs tested with an element on the left, and again on the
// right: both answers must agree with the stack's.
Static Function Elements(aValues, cOp)
    Local cOut := "", x, y, i, j, lLeft, lRight
    For i := 1 To Len(aValues)
        cOut += IIf(i > 1, " ", "")
        For j := 1 To Len(aValues)
            x := aValues[i]
            y := aValues[j]
            lLeft := .F.
            lRight := .F.
            If cOp == "=="
                If aValues[i] == y
                    lLeft := .T.
                EndIf
                If x == aValues[j]
                    lRight := .T.
                EndIf
            Else
                If aValues[i] < y
                    lLeft := .T.
                EndIf
                If x < aValues[j]
                    lRight := .T.
                EndIf
            EndIf
            cOut += IIf(lLeft != lRight, "?", IIf(lLeft, "T", "F"))
        Next
    Next
Return cOut

// Each value, held in a variable and as an element, tested against Nil.
Static Function AgainstNil(aValues)
    Local cEqual := "", cApart := "", cElement := "", x, i
    For i := 1 To Len(aValues)
        x := aValues[i]
        cEqual += IIf(x == Nil, "T", "F")
        If x != Nil
            cApart += "T"
        Else
            cApart += "F"
        EndIf
        If aValues[i] == Nil
            cElement += "T"
        Else
            cElement += "F"
        EndIf
    Next
Return cEqual + " " + cApart + " " + cElement

// Arrays are equal element by element, wherever they stand.
Static Function Arrays()
    Local a := {1, "x", {2}}, b := {1, "x", {2}}, aPair := {a, {1, "y", {2}}}
    ConOut("arrays", a == b, a == aPair[2], aPair[1] == b)
Return

// An object on the left of == asks its class, also against Nil and when it
// is an element; on the right it never does.
Static Function Asked()
    Local o := Judge():New(), aList := {o}
    ConOut("asked", o == Nil, aList[1] == Nil, Nil == o)
Return
