// An order header and its items, entered the way an application enters
// them: the header is appended and locked through its alias while the
// items' area is current, each item the same way, and every record is
// unlocked through its own area; the current area never changes.
// args: run {file} --db-path {tmp}/orders.db
User Function Main()
    Local aRows
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_CLIENTE", "C", 6, 0}, {"C5_TOTAL", "N", 12, 2}})
    DbCreate("SC6", {{"C6_NUM", "C", 6, 0}, {"C6_ITEM", "C", 2, 0}, {"C6_PRODUTO", "C", 6, 0}, ;
                     {"C6_QTDVEN", "N", 9, 2}, {"C6_PRCVEN", "N", 12, 2}})
    OrdCreate("SC6", "SC61", "C6_NUM+C6_ITEM")
    NewOrder("000001", "CLI001", {{"P1", 2, 10}, {"P2", 1, 5.5}})
    NewOrder("000002", "CLI002", {{"P3", 4, 2}})
    ConOut(Alias(), RecNo())                                     // expect: SC6 3
    aRows := TCSqlQuery("SELECT C5_NUM, C5_CLIENTE, C5_TOTAL FROM SC5 ORDER BY C5_NUM")
    ConOut(Len(aRows), aRows[1]:C5_TOTAL, aRows[2]:C5_CLIENTE, aRows[2]:C5_TOTAL)  // expect: 2 25.5 CLI002 8
    aRows := TCSqlQuery("SELECT C6_NUM, C6_ITEM, C6_PRODUTO FROM SC6 ORDER BY R_E_C_N_O_")
    ConOut(Len(aRows), aRows[2]:C6_NUM, aRows[2]:C6_ITEM, aRows[3]:C6_PRODUTO)  // expect: 3 000001 02 P3

    // An item corrected with the header current.
    DbSelectArea("SC5")
    DbGoTop()
    SC6->(DbSeek("00000102"))
    RecLock("SC6", .F.)
    SC6->C6_QTDVEN := 3
    SC6->(MsUnlock())
    aRows := TCSqlQuery("SELECT C6_QTDVEN FROM SC6 WHERE C6_NUM = '000001' AND C6_ITEM = '02'")
    ConOut(Alias(), SC5->C5_NUM, aRows[1]:C6_QTDVEN, Len(TCSqlQuery("SELECT 1 FROM SC5")))  // expect: SC5 000001 3 2
Return

Static Function NewOrder(cNum, cCliente, aItems)
    Local i, nTotal := 0
    RecLock("SC5", .T.)
    SC5->C5_NUM := cNum
    SC5->C5_CLIENTE := cCliente
    For i := 1 To Len(aItems)
        RecLock("SC6", .T.)
        SC6->C6_NUM := cNum
        SC6->C6_ITEM := StrZero(i, 2)
        SC6->C6_PRODUTO := aItems[i][1]
        SC6->C6_QTDVEN := aItems[i][2]
        SC6->C6_PRCVEN := aItems[i][3]
        SC6->(MsUnlock())
        nTotal += aItems[i][2] * aItems[i][3]
    Next
    SC5->C5_TOTAL := nTotal
    SC5->(MsUnlock())
Return
