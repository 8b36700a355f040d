// A key order over a date field: DBSEEK finds the first record whose key
// starts with the sought text, and the walk goes on in key order.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SE1", {{"E1_NUM", "C", 6, 0}, {"E1_VENCTO", "D", 8, 0}, {"E1_VALOR", "N", 12, 2}})
    AddTitle("000001", CToD("15/03/2024"), 10)
    AddTitle("000002", CToD("01/01/2024"), 20)
    AddTitle("000003", CToD("20/02/2024"), 30)
    AddTitle("000004", CToD("01/01/2024"), 40)
    DbSelectArea("SE1")
    DbGoTop()
    ConOut(ValType(SE1->E1_VENCTO), SE1->E1_VENCTO)                // expect: D 15/03/2024
    OrdCreate("SE1", "SE11", "DTOS(E1_VENCTO)+E1_NUM")
    ConOut(DbSeek("202401"), SE1->E1_NUM, RecNo())                 // expect: .T. 000002 2
    While !Eof() .And. Left(DToS(SE1->E1_VENCTO), 6) == "202401"
        ConOut(SE1->E1_NUM, SE1->E1_VALOR)
        DbSkip()
    EndDo
    // expect: 000002 20
    // expect: 000004 40
    ConOut(SE1->E1_NUM)                                            // expect: 000003
    ConOut(DbSeek("2023"), Eof(), Found())                         // expect: .F. .T. .F.
Return

Static Function AddTitle(cNum, dVenc, nValor)
    RecLock("SE1", .T.)
    SE1->E1_NUM := cNum
    SE1->E1_VENCTO := dVenc
    SE1->E1_VALOR := nValor
    MsUnlock()
Return
