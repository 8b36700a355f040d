// The totals line of an order, written as application code writes it:
// SUM, COUNT and AVERAGE over the items table with a FOR clause (every
// record, from the first), and over one order's items after a seek with a
// WHILE clause (from the current record while it holds). Deleted items
// count for nothing, and the walk leaves the cursor where it ended.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nQtd := 0, nTotal := 0, nItems := 0, nAverage := 0
    DbCreate("SC6", {{"C6_NUM", "C", 6, 0}, {"C6_ITEM", "C", 2, 0}, {"C6_QTDVEN", "N", 9, 2}, {"C6_VALOR", "N", 12, 2}})
    DbSelectArea("SC6")
    AddItem("000001", "01", 2, 20)
    AddItem("000002", "01", 1, 7.5)
    AddItem("000001", "02", 3, 45)
    AddItem("000001", "03", 1, 999)
    RecLock("SC6", .F.)
    DbDelete()
    MsUnlock()
    AddItem("000002", "02", 4, 10)

    DbGoBottom()
    SUM C6_QTDVEN, C6_VALOR TO nQtd, nTotal FOR C6_NUM == "000001"
    COUNT TO nItems FOR C6_NUM == "000001"
    AVERAGE C6_VALOR TO nAverage FOR C6_NUM == "000001"
    ConOut("000001", nItems, "items", nQtd, "units", nTotal, "total", nAverage, "average", Eof())
    // expect: 000001 2 items 5 units 65 total 32.5 average .T.

    OrdCreate("SC6", "SC61", "C6_NUM+C6_ITEM")
    DbSeek("000002")
    sum C6_VALOR to nTotal while C6_NUM == "000002"
    ConOut("000002", nTotal, Eof())                                        // expect: 000002 17.5 .T.
    DbSeek("000001")
    COUNT TO nItems WHILE C6_NUM == "000001"
    ConOut(nItems, C6_NUM, C6_ITEM)                                         // expect: 2 000002 01

    AVERAGE C6_VALOR TO nAverage FOR C6_NUM == "000009"
    ConOut(nAverage)                                                        // expect: 0
Return

Static Function AddItem(cNum, cItem, nQtd, nValor)
    RecLock("SC6", .T.)
    SC6->C6_NUM := cNum
    SC6->C6_ITEM := cItem
    SC6->C6_QTDVEN := nQtd
    SC6->C6_VALOR := nValor
    MsUnlock()
Return
