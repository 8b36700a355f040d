// Orders of numbers and dates as reports use them: customers by credit
// limit (negative, fractional and large limits among them) walk by value,
// a limit and a computed limit are sought by number, and receivables are
// sought by due date in an order of the date field alone and in one of
// branch and DTOS of the date.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aLimits := {2, 3, -2, 10, 0.5, 100, -15}, nI
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_LC", "N", 12, 2}})
    For nI := 1 To Len(aLimits)
        RecLock("SA1", .T.)
        SA1->A1_COD := StrZero(nI, 6)
        SA1->A1_LC := aLimits[nI]
        MsUnlock()
    Next
    OrdCreate("SA1", "SA1LC", "A1_LC")
    ConOut(Limits())                                          // expect: -15 -2 0.5 2 3 10 100
    ConOut(DbSeek(2), SA1->A1_COD, DbSeek(0.5), SA1->A1_COD)  // expect: .T. 000001 .T. 000005
    ConOut(DbSeek(4), Eof(), Found())                         // expect: .F. .T. .F.
    OrdCreate("SA1", "SA1LC2", "A1_LC * -1")
    ConOut(Limits())                                          // expect: 100 10 3 2 0.5 -2 -15
    ConOut(DbSeek(-10), SA1->A1_LC)                           // expect: .T. 10

    DbCreate("SE1", {{"E1_FILIAL", "C", 2, 0}, {"E1_NUM", "C", 9, 0}, {"E1_VENCREA", "D", 8, 0}})
    AddTitle("01", "000000001", "20240315")
    AddTitle("01", "000000002", "20240101")
    AddTitle("02", "000000003", "20240101")
    AddTitle("01", "000000004", "20231231")
    OrdCreate("SE1", "SE1VENC", "E1_VENCREA")
    ConOut(DbSeek(SToD("20240101")), SE1->E1_NUM, DbSeek(SToD("20240102")))  // expect: .T. 000000002 .F.
    OrdCreate("SE1", "SE1FILVENC", "E1_FILIAL+DTOS(E1_VENCREA)")
    ConOut(DbSeek("02" + DToS(SToD("20240101"))), SE1->E1_NUM)                // expect: .T. 000000003
    ConOut(DbSeek("01"), SE1->E1_NUM)                                         // expect: .T. 000000004
Return

// The limits in the order's sequence.
Static Function Limits()
    Local cOut := ""
    DbGoTop()
    While !Eof()
        cOut += If(Empty(cOut), "", " ") + cValToChar(SA1->A1_LC)
        DbSkip()
    EndDo
Return cOut

Static Function AddTitle(cFilial, cNum, cVenc)
    RecLock("SE1", .T.)
    SE1->E1_FILIAL := cFilial
    SE1->E1_NUM := cNum
    SE1->E1_VENCREA := SToD(cVenc)
    MsUnlock()
Return
