// A walk over an order's items calls a validation helper for each item. The
// helper saves the work areas it touches, looks the product up in its own
// table and counts the product's uses in the items' table under another
// order, then restores the areas: the walk goes on from the item it stood
// on, in its own order, and ends.
// args: run {file} --db-path {tmp}/sales.db
User Function Main()
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_DESC", "C", 20, 0}, {"B1_MSBLQL", "C", 1, 0}})
    AddRow("SB1", {"P1", "PARAFUSO", "2"})
    AddRow("SB1", {"P2", "PORCA", "1"})
    AddRow("SB1", {"P3", "ARRUELA", "2"})
    OrdCreate("SB1", "SB11", "B1_COD")
    DbCreate("SC6", {{"C6_NUM", "C", 6, 0}, {"C6_ITEM", "C", 2, 0}, {"C6_PRODUTO", "C", 6, 0}})
    AddRow("SC6", {"000002", "01", "P1"})
    AddRow("SC6", {"000001", "01", "P1"})
    AddRow("SC6", {"000001", "02", "P2"})
    AddRow("SC6", {"000001", "03", "P3"})
    OrdCreate("SC6", "SC61", "C6_NUM+C6_ITEM")
    OrdCreate("SC6", "SC62", "C6_PRODUTO+C6_NUM")
    OrdSetFocus("SC61")
    SB1->(DbSeek("P2"))

    DbSeek("000001")
    While !SC6->(Eof()) .And. SC6->C6_NUM == "000001"
        ConOut(SC6->C6_ITEM, SC6->C6_PRODUTO, ValidItem())
        SC6->(DbSkip())
    EndDo
    // expect: 01 P1 ok 2
    // expect: 02 P2 blocked 1
    // expect: 03 P3 ok 1
    ConOut(Alias(), IndexOrd(), SC6->C6_NUM, SB1->B1_COD)        // expect: SC6 1 000002 P2
Return

Static Function ValidItem()
    Local aArea := GetArea(), aAreaSB1 := SB1->(GetArea())
    Local cProduto := SC6->C6_PRODUTO, cResult, nUses := 0
    DbSelectArea("SB1")
    DbSeek(cProduto)
    cResult := If(SB1->B1_MSBLQL == "1", "blocked", "ok")
    DbSelectArea("SC6")
    OrdSetFocus("SC62")
    DbSeek(cProduto)
    While !Eof() .And. SC6->C6_PRODUTO == cProduto
        nUses++
        DbSkip()
    EndDo
    RestArea(aAreaSB1)
    RestArea(aArea)
Return cResult + " " + cValToChar(nUses)

Static Function AddRow(cTable, aValues)
    Local i
    RecLock(cTable, .T.)
    For i := 1 To Len(aValues)
        FieldPut(i, aValues[i])
    Next
    MsUnlock()
Return
