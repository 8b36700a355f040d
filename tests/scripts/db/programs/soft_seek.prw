// A receivables report over a range of due dates starts with a soft seek:
// no title falls due on the first day of the range, so the seek stands on
// the first one after it. SET SOFTSEEK ON makes every seek soft but one
// told .F., SET SOFTSEEK OFF gives exact seeks back, and the third argument
// finds the last title of a month.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local lOld
    DbCreate("SE1", {{"E1_FILIAL", "C", 2, 0}, {"E1_NUM", "C", 6, 0}, {"E1_VENCREA", "D", 8, 0}, ;
                     {"E1_VALOR", "N", 12, 2}})
    AddTitle("000001", "20240105", 100)
    AddTitle("000002", "20240112", 250)
    AddTitle("000003", "20240118", 75.5)
    AddTitle("000004", "20240125", 300)
    AddTitle("000005", "20240203", 40)
    OrdCreate("SE1", "SE1VENC", "E1_FILIAL+DTOS(E1_VENCREA)")

    Report(SToD("20240110"), SToD("20240120"))
    // expect: 000002 12/01/2024 250
    // expect: 000003 18/01/2024 75.5
    // expect: 2 titles .F.
    ConOut(DbSeek("01" + "20240301", .T.), Eof(), Found())            // expect: .F. .T. .F.

    lOld := Set("SOFTSEEK", .T.)
    ConOut(lOld, DbSeek("01" + "20240120"), SE1->E1_NUM, Eof())       // expect: .F. .F. 000004 .F.
    ConOut(DbSeek("01" + "20240120", .F.), Eof())                     // expect: .F. .T.
    SET SOFTSEEK OFF
    ConOut(DbSeek("01" + "20240120"), Eof())                          // expect: .F. .T.
    SET SOFTSEEK ON
    ConOut(DbSeek("01" + "20240120"), SE1->E1_NUM)                    // expect: .F. 000004
    Set("SOFTSEEK", .F.)

    ConOut(DbSeek("01" + "202401", .F., .T.), SE1->E1_NUM)            // expect: .T. 000004
    DbSkip()
    ConOut(SE1->E1_NUM)                                               // expect: 000005
    ConOut(DbSeek("01" + "202401", .F., .F.), SE1->E1_NUM)            // expect: .T. 000001
    ConOut(DbSeek("01" + "202403", .F., .T.), Eof())                  // expect: .F. .T.

    OrdCreate("SE1", "SE1VALOR", "E1_VALOR")
    ConOut(DbSeek(200, .T.), SE1->E1_VALOR, DbSeek(300, .F., .T.), SE1->E1_NUM)  // expect: .F. 250 .T. 000004
Return

Static Function Report(dFrom, dTo)
    Local nCount := 0
    DbSeek("01" + DToS(dFrom), .T.)
    While !Eof() .And. SE1->E1_VENCREA <= dTo
        ConOut(SE1->E1_NUM, SE1->E1_VENCREA, SE1->E1_VALOR)
        nCount++
        DbSkip()
    EndDo
    ConOut(nCount, "titles", Found())
Return

Static Function AddTitle(cNum, cVenc, nValor)
    RecLock("SE1", .T.)
    SE1->E1_FILIAL := "01"
    SE1->E1_NUM := cNum
    SE1->E1_VENCREA := SToD(cVenc)
    SE1->E1_VALOR := nValor
    MsUnlock()
Return
