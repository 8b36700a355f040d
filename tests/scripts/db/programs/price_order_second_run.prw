// A second program opening an order of branch and printed price finds the
// index the first one made and builds nothing: the first run (the setup
// line) makes the products and the order; in the second, ORDCREATE of the
// same key adds no index and no table of keys of its own, and the order
// walks and seeks at once.
// setup: run {file} --db-path {tmp}/t.db
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cIndexes
    If Len(TCSqlQuery("SELECT name FROM sqlite_master WHERE name = 'SB1'")) == 0
        FirstRun()
        Return
    EndIf
    cIndexes := Indexes()
    DbSelectArea("SB1")
    OrdCreate("SB1", "SB1PRC", "B1_FILIAL+STR(B1_PRV1,12,2)")
    ConOut(Indexes() == cIndexes, Len(TCSqlQuery("SELECT name FROM sqlite_temp_master")))  // expect: .T. 0
    ConOut(DbSeek("01" + Str(2.675, 12, 2)), AllTrim(SB1->B1_COD))                       // expect: .T. P0002
    DbGoTop()
    ConOut(AllTrim(SB1->B1_COD), SB1->B1_PRV1)                                            // expect: P0001 1.005
Return

Static Function FirstRun()
    Local aPrices := {1.005, 2.675, -1.005, 10}, nI
    DbCreate("SB1", {{"B1_FILIAL", "C", 2, 0}, {"B1_COD", "C", 15, 0}, {"B1_PRV1", "N", 12, 2}})
    For nI := 1 To Len(aPrices)
        RecLock("SB1", .T.)
        SB1->B1_FILIAL := "01"
        SB1->B1_COD := "P" + StrZero(nI, 4)
        SB1->B1_PRV1 := aPrices[nI]
        MsUnlock()
    Next
    OrdCreate("SB1", "SB1PRC", "B1_FILIAL+STR(B1_PRV1,12,2)")
Return

// The names of the indexes of the products' table.
Static Function Indexes()
    Local aRows := TCSqlQuery("SELECT name FROM sqlite_master WHERE type = 'index' AND tbl_name = 'SB1' ORDER BY name")
    Local cOut := "", nI
    For nI := 1 To Len(aRows)
        cOut += aRows[nI]:NAME + ";"
    Next
Return cOut
