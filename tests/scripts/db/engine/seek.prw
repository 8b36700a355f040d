// Seeks: without an order a key must equal one whole field; with a keyed
// order (ORDCREATE) DBSEEK finds the first key that starts with the text and
// DBSKIP visits the records in key order, so the While idiom works.
// args: run {file} --db-path {tmp}/t.db
// expect: .F. .T. 4
// expect: .T. 5
// expect: 5 01 000002 20240110
// expect: 2 01 000002 20240301
// expect: 4 01 000003 20231231
// expect: .F. .T.
// expect: 1 02 000001
// expect: 5 .T. 000002 .T.
// expect: 1 1
User Function Main()
    Local cCod := "000002", nVisited := 0
    DbCreate("SE1", {{"E1_FILIAL", "C", 2, 0}, {"E1_NUM", "C", 6, 0}, {"E1_VENCTO", "D", 8, 0}})
    AddTitle("02", "000001", "01/02/2024")
    AddTitle("01", "000002", "01/03/2024")
    AddTitle("01", "000001", "05/01/2024")
    AddTitle("01", "000003", "31/12/2023")
    AddTitle("01", "000002", "10/01/2024")
    DbSelectArea("SE1")
    // No order: whole fields only.
    ConOut(DbSeek("0100002"), DbSeek("000003"), RecNo())
    OrdCreate("SE1", "SE1NUM", "E1_FILIAL+E1_NUM+DTOS(E1_VENCTO)")
    ConOut(DbSeek("01" + cCod), RecNo())
    While !Eof() .And. SE1->E1_FILIAL + SE1->E1_NUM <= "01" + "000003"
        ConOut(RecNo(), SE1->E1_FILIAL, SE1->E1_NUM, DToS(SE1->E1_VENCTO))
        DbSkip()
    End
    ConOut(DbSeek("01000009"), Eof())
    DbGoBottom()
    ConOut(RecNo(), SE1->E1_FILIAL, SE1->E1_NUM)
    // Changing a key field moves the record within the order.
    DbSeek("01000001")
    RecLock("SE1", .F.)
    SE1->E1_NUM := "000009"
    MsUnlock()
    DbGoTop()
    ConOut(RecNo(), Found(), SE1->E1_NUM, DbSeek("0100000920240105"))
    DbGoTop()
    While !Eof()
        nVisited++
        DbSkip()
    End
    DbSkip(-1)
    ConOut(RecNo(), nVisited - 4)
Return

Static Function AddTitle(cFil, cNum, cVenc)
    DbAppend()
    SE1->E1_FILIAL := cFil
    SE1->E1_NUM := cNum
    SE1->E1_VENCTO := CToD(cVenc)
    DbCommit()
Return
