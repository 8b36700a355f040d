// Titles whose payment date stays blank until they are paid: the empty date
// through validation, a report, ordering and day counts. Q() brackets a text
// so its blanks show.
User Function Main()
    Local aTitles := {}
    Local dNone := CToD("")
    Local dDue := CToD("10/03/2024")
    Local dUnset As Date
    Local aDates, oJson, nI

    AAdd(aTitles, {"000001", dDue, CToD("")})
    AAdd(aTitles, {"000002", SToD("20240305"), SToD("20240306")})
    AAdd(aTitles, {"000003", SToD("        "), CToD("  /  /    ")})
    For nI := 1 To Len(aTitles)
        ConOut(TitleLine(aTitles[nI]))
    Next
    // expect: 000001 10/03/2024 [  /  /    ] [        ] open, due in 5 days
    // expect: 000002 05/03/2024 [06/03/2024] [20240306] paid 1 day(s) late
    // expect: 000003 [  /  /    ] no due date

    // One empty date: made by CTOD, STOD and an unset DATE variable alike
    ConOut(ValType(dNone), Empty(dNone), dNone == SToD(""), dUnset == dNone, SToD(DToS(dNone)) == dNone)  // expect: D .T. .T. .T. .T.
    // It is no day: not the first day of year 1, and its parts are empty
    ConOut(dNone == CToD("01/01/0001"), Empty(CToD("01/01/0001")), Day(dNone), Month(dNone), Year(dNone), DoW(dNone))  // expect: .F. .F. 0 0 0 0
    ConOut(Q(CDoW(dNone) + CMonth(dNone) + FwDateTo8601(dNone)), Q(cValToChar(dNone)), Q(Transform(dNone, "@D")))  // expect: [] [  /  /    ] [  /  /    ]
    // Before every other date, equal only to itself
    ConOut(dNone < CToD("01/01/0001"), dNone < dDue, dDue > dNone, dNone <= dNone, dNone != dDue)  // expect: .T. .T. .T. .T. .T.
    aDates := ASort({dDue, dNone, CToD("01/01/2000")})
    ConOut(Q(DToC(aDates[1])), DToC(aDates[2]), DToC(aDates[3]))  // expect: [  /  /    ] 01/01/2000 10/03/2024
    // No day to count from: moving it keeps it empty, a difference counts nothing
    ConOut(Empty(dNone + 30), Empty(dNone - 1), Empty(30 + dNone), dDue - dNone, dNone - dDue)  // expect: .T. .T. .T. 0 0
    // A text that names no day is the empty date, a blank one or one that does not convert
    ConOut(Empty(CToD("  /  /  ")), Empty(SToD(" ")), Empty(CToD("31/02/2024")), ValType(SToD("2024")))  // expect: .T. .T. .T. D
    // JSON has no day to write either
    oJson := JsonObject():New()
    oJson["pago"] := dNone
    oJson["vencto"] := dDue
    ConOut(oJson:ToJson())                           // expect: {"pago": "", "vencto": "2024-03-10"}
Return

// One report line: number, due date, payment date in both text forms, status.
Static Function TitleLine(aTitle)
    Local cLine := aTitle[1] + " "
    If Empty(aTitle[2])
        Return cLine + Q(DToC(aTitle[2])) + " no due date"
    EndIf
    cLine += DToC(aTitle[2]) + " " + Q(DToC(aTitle[3])) + " " + Q(DToS(aTitle[3])) + " "
    If Empty(aTitle[3])
        Return cLine + "open, due in " + LTrim(Str(aTitle[2] - CToD("05/03/2024"))) + " days"
    EndIf
Return cLine + "paid " + LTrim(Str(aTitle[3] - aTitle[2])) + " day(s) late"

Static Function Q(c)
Return "[" + c + "]"
