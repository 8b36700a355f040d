// A report over one order's items: seek the order, then walk while the
// item belongs to it, the fields read by their bare names. Deleted items
// are neither listed nor added up, an order without items is told by Eof()
// right after the seek, and a PRIVATE of a field's name is read instead of
// the field.
// args: run {file} --db-path {tmp}/report.db
User Function Main()
    DbCreate("SC6", {{"C6_NUM", "C", 6, 0}, {"C6_ITEM", "C", 2, 0}, {"C6_PRODUTO", "C", 6, 0}, ;
                     {"C6_QTDVEN", "N", 9, 2}, {"C6_PRCVEN", "N", 12, 2}})
    AddItem("000001", "01", "P1", 2, 10)
    AddItem("000002", "01", "P1", 1, 10)
    AddItem("000001", "02", "P2", 1, 7)
    AddItem("000001", "03", "P3", 4, 2.5)
    OrdCreate("SC6", "SC61", "C6_NUM+C6_ITEM")
    DbSeek("00000102")
    RecLock("SC6", .F.)
    DbDelete()
    MsUnlock()

    Report("000001")
    // expect: 01 P1 20
    // expect: 03 P3 10
    // expect: 000001 2 30 .F.
    Report("000009")                                        // expect: 000009 no items .T. .F.
    ConOut(LastRec(), Shadowed(), Product())                // expect: 4 own P1
Return

Static Function Report(cNum)
    Local nItems := 0, nTotal := 0
    DbSelectArea("SC6")
    DbSeek(cNum)
    If Eof()
        ConOut(cNum, "no items", Eof(), Found())
        Return
    EndIf
    While !Eof() .And. C6_NUM == cNum
        ConOut(C6_ITEM, C6_PRODUTO, C6_QTDVEN * C6_PRCVEN)
        nTotal += C6_QTDVEN * C6_PRCVEN
        nItems++
        DbSkip()
    EndDo
    ConOut(cNum, nItems, nTotal, Eof())
Return

Static Function Shadowed()
    Private C6_PRODUTO := "own"
Return Product()

Static Function Product()
    DbGoTop()
Return C6_PRODUTO

Static Function AddItem(cNum, cItem, cProduto, nQtd, nPreco)
    RecLock("SC6", .T.)
    SC6->C6_NUM := cNum
    SC6->C6_ITEM := cItem
    SC6->C6_PRODUTO := cProduto
    SC6->C6_QTDVEN := nQtd
    SC6->C6_PRCVEN := nPreco
    MsUnlock()
Return
