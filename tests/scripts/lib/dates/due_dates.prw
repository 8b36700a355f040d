// A receivables check against today's date: a title due today is not
// overdue, whether its due date was read from text, rebuilt from DTOS or
// made from Date() itself; a date typed wrong is empty and has no due day.
User Function Main()
    Local dHoje := SToD(DToS(Date()))
    Local aTitulos := {}
    Local nI

    AAdd(aTitulos, {"000001", dHoje - 3})
    AAdd(aTitulos, {"000002", dHoje})
    AAdd(aTitulos, {"000003", CToD(DToC(Date()))})
    AAdd(aTitulos, {"000004", Date() + 5})
    AAdd(aTitulos, {"000005", CToD("31/02/2024")})
    For nI := 1 To Len(aTitulos)
        ConOut(aTitulos[nI][1], Situacao(aTitulos[nI][2]))
    Next
    // expect: 000001 VENCIDO HA 3 DIA(S)
    // expect: 000002 VENCE HOJE
    // expect: 000003 VENCE HOJE
    // expect: 000004 A VENCER EM 5 DIA(S)
    // expect: 000005 SEM VENCIMENTO

    // Today is one day, whatever made it
    ConOut(Date() == Date(), Date() == dHoje, dHoje < Date(), Date() - dHoje, Date() == GetDtoDate(StrZero(Month(Date()), 2) + "/" + StrZero(Day(Date()), 2) + "/" + StrZero(Year(Date()), 4)))  // expect: .T. .T. .F. 0 .T.
    // A text that is no date gives the empty date, never Nil
    ConOut(ValType(CToD("abc")), Empty(CToD("31/02/2024")), ValType(SToD("20230229")), "[" + DToS(CToD("1/2/2024")) + "]")  // expect: D .T. D [        ]
Return

Static Function Situacao(dVenc)
    If Empty(dVenc)
        Return "SEM VENCIMENTO"
    ElseIf dVenc < Date()
        Return "VENCIDO HA " + cValToChar(Date() - dVenc) + " DIA(S)"
    ElseIf dVenc == Date()
        Return "VENCE HOJE"
    EndIf
Return "A VENCER EM " + cValToChar(dVenc - Date()) + " DIA(S)"
