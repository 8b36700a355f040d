// Texts ordered by their bytes: pairs that differ in the first four or eight
// bytes, past them, only in length, in bytes above 127, or not at all (the
// same text met twice), compared inside conditions over elements and as
// plain expressions; both must agree.
// expect: abc<abd:.T. abd<abc:.F. abc<ab:.F. ab<abc:.T. same<same:.F. same<=same:.T. a<a:.F.
// expect: P0123<P0456:.T. P0456<P0123:.F. Sudeste<Sul:.T. Sul<Sudeste:.F.
// expect: ABCDEFGH1<ABCDEFGH2:.T. ABCDEFGH2<ABCDEFGH1:.F. ABCDEFGHIJ<ABCDEFGH:.F.
// expect: zz<yz:.F. yz<zz:.T. empty<a:.T. a<empty:.F. empty<empty:.F. empty<=empty:.T.
// expect: high:.F. .T. .T. .F.
// expect: plain agrees: .T.
Static Function Ordered(x, y)
    Local lLess := .F.
    If x[1] < y[1]
        lLess := .T.
    EndIf
Return lLess

Static Function Name(c)
Return IIf(Empty(c), "empty", c)

User Function Main()
    Local cSame := "same", aPairs, i, cLine := "", lAgree := .T., aX, aY, cHigh := Chr(200) + "abcdefgh", cLow := "zabcdefgh"
    aPairs := {{"abc", "abd"}, {"abd", "abc"}, {"abc", "ab"}, {"ab", "abc"}, {cSame, cSame}, {"a", "a"}, ;
        {"P0123", "P0456"}, {"P0456", "P0123"}, {"Sudeste", "Sul"}, {"Sul", "Sudeste"}, ;
        {"ABCDEFGH1", "ABCDEFGH2"}, {"ABCDEFGH2", "ABCDEFGH1"}, {"ABCDEFGHIJ", "ABCDEFGH"}, ;
        {"zz", "yz"}, {"yz", "zz"}, {"", "a"}, {"a", ""}, {"", ""}}
    For i := 1 To Len(aPairs)
        aX := {aPairs[i][1]}
        aY := {aPairs[i][2]}
        cLine += " " + Name(aPairs[i][1]) + "<" + Name(aPairs[i][2]) + ":" + cValToChar(Ordered(aX, aY))
        If i == 5 .Or. i == 18
            cLine += " " + Name(aPairs[i][1]) + "<=" + Name(aPairs[i][2]) + ":" + cValToChar(aX[1] <= aY[1])
        EndIf
        If Ordered(aX, aY) != (aPairs[i][1] < aPairs[i][2])
            lAgree := .F.
        EndIf
        If i == 6 .Or. i == 10 .Or. i == 13
            ConOut(SubStr(cLine, 2))
            cLine := ""
        EndIf
    Next
    ConOut(SubStr(cLine, 2))
    ConOut("high:" + cValToChar(Ordered({cHigh}, {cLow})) + " " + cValToChar(Ordered({cLow}, {cHigh})) + " " + ;
        cValToChar(cLow < cHigh) + " " + cValToChar(cHigh < cLow))
    ConOut("plain agrees: " + cValToChar(lAgree))
Return
