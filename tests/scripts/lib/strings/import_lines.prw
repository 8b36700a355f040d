// An import routine reading a text file's lines: blank lines (blanks, tabs,
// line ends) are skipped with EMPTY, fields split with STRTOKARR, which
// drops empty ones, or walked with AT from a start position, and masks
// cleaned with STRTRAN from a given occurrence.
User Function Main()
    Local cFile := "CLI;001;;Alpha Ltda;" + Chr(13) + Chr(10) + Chr(9) + Chr(13) + Chr(10) + ;
                   ";CLI;002;Beta;;" + Chr(13) + Chr(10) + "   " + Chr(10) + "CLI;003;Gamma"
    Local aLines := StrTokArr2(cFile, Chr(10), .T.)
    Local aFields, nI, nRead := 0

    For nI := 1 To Len(aLines)
        If Empty(aLines[nI])
            Loop
        EndIf
        aFields := StrTokArr(StrTran(aLines[nI], Chr(13)), ";")
        nRead++
        ConOut(Len(aFields), aFields[2], aFields[3])
    Next
    // expect: 3 001 Alpha Ltda
    // expect: 3 002 Beta
    // expect: 3 003 Gamma
    ConOut(nRead, Len(aLines))                                 // expect: 3 5
    ConOut(Empty(Chr(9) + " " + Chr(13) + Chr(10)), Empty(Chr(11)), Empty(Chr(12)), Empty(Chr(0)))  // expect: .T. .F. .F. .F.

    // Fields walked from separator to separator: AT searches from its start
    ConOut(Fields("001;Alpha Ltda;;SP"), Fields(";x"), Fields("solo"))  // expect: [001][Alpha Ltda][][SP] [][x] [solo]
    ConOut(At(";", "a;b;c", 3), At(";", "a;b;c", 5), At(";", "a;b", 0), At(";", "a;b", -9), At(";", "a;b", 99))  // expect: 4 0 2 2 0

    // Tokens never come back empty; STRTOKARR2 keeps them when asked
    ConOut(Len(StrTokArr("a;b;;c", ";")), Len(StrTokArr(";;", ";")), Len(StrTokArr("", ";")), Len(StrTokArr2("a;b;;c", ";", .T.)))  // expect: 3 0 0 4
    ConOut(StrTokArr(";a<>b<><>c<>", "<>"))                    // expect: {;a, b, c}

    // STRTRAN(c, cSearch, cReplace, nStart, nCount): from the nStart-th
    // occurrence on, at most nCount of them
    ConOut(StrTran("12.345.678/0001-90", ".", "", 2), StrTran("a.b.c.d", ".", "-", 1, 2), StrTran("a.b.c.d", ".", "-", 2, 1))  // expect: 12.345678/0001-90 a-b-c.d a.b-c.d
    ConOut(StrTran("a.b.c", ".", "-", 4), StrTran("a.b.c", ".", "-", 0), StrTran("a.b.c", ".", "-", 1, 0), StrTran("a.b.c", ".", "-", Nil, 1))  // expect: a.b.c a-b-c a.b.c a-b.c
    ConOut(StrTran("abc", "", "-", 2, 2), StrTran("aaaa", "aa", "b", 2))  // expect: a-b-c aab
Return

Static Function Fields(cLine)
    Local cOut := "", nFrom := 1, nSep
    While .T.
        nSep := At(";", cLine, nFrom)
        If nSep == 0
            Exit
        EndIf
        cOut += "[" + SubStr(cLine, nFrom, nSep - nFrom) + "]"
        nFrom := nSep + 1
    EndDo
Return cOut + "[" + SubStr(cLine, nFrom) + "]"
