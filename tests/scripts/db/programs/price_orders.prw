// Orders of products by branch and printed price, by the reference date and
// by a piece of the code, as reports make them: each order kept by an index
// of the database walks and seeks as the same order computed record by
// record does (its key written with a "+ 0" the index cannot take).
// Prices with rounding ties (1.005, 2.675, 0.125), negatives that round to
// zero, prices too wide for the text, a price and a date left NULL, empty
// dates.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aPrices := {1.005, 2.675, -1.005, 0.125, 0.135, -0.004, -0.005, 0, 2.5, 1234567.895, ;
                      999999999.995, -99999999.995, 12.3, -12.3, 0.015, 1.115}
    Local aDates := {"20240115", "", "20231231", "", "20240115"}
    Local aKeys := {{"B1_FILIAL+STR(B1_PRV1,12,2)", "B1_FILIAL+STR(B1_PRV1+0,12,2)"}, ;
                    {"STR(B1_PRV1,6)+B1_COD", "STR(B1_PRV1+0,6)+B1_COD"}, ;
                    {"DTOS(B1_DATREF)+STR(B1_PRV1,5,1)", "DTOS(B1_DATREF+0)+STR(B1_PRV1+0,5,1)"}, ;
                    {"SUBSTR(B1_COD,3,2)+B1_FILIAL", "SUBSTR(B1_COD,3,2+0)+B1_FILIAL"}}
    Local nI, nK, cIndexed, cComputed, lSame := .T.
    DbCreate("SB1", {{"B1_FILIAL", "C", 2, 0}, {"B1_COD", "C", 15, 0}, {"B1_PRV1", "N", 12, 2}, ;
                     {"B1_DATREF", "D", 8, 0}})
    For nI := 1 To Len(aPrices)
        RecLock("SB1", .T.)
        SB1->B1_FILIAL := If(nI % 3 == 0, "02", "01")
        SB1->B1_COD := "P" + StrZero(nI * 37 % 100, 4)
        SB1->B1_PRV1 := aPrices[nI]
        SB1->B1_DATREF := SToD(aDates[nI % Len(aDates) + 1])
        MsUnlock()
    Next
    TCSqlExec("INSERT INTO SB1 (B1_FILIAL, B1_COD, B1_PRV1, B1_DATREF) VALUES ('01', 'P9999', NULL, NULL)")

    DbSelectArea("SB1")
    OrdCreate("SB1", "SB1PRC", aKeys[1][1])
    ConOut(Walk())  // expect: P0096 P9999 P0048 P0085 P0037 P0092 P0074 P0059 P0081 P0018 P0070 P0007 P0055 P0033 P0022 P0011 P0044
    For nK := 1 To Len(aKeys)
        OrdCreate("SB1", "SB1SQL", aKeys[nK][1])
        cIndexed := Walk() + Seeks(nK, aPrices)
        OrdCreate("SB1", "SB1CALC", aKeys[nK][2])
        cComputed := Walk() + Seeks(nK, aPrices)
        If !(cIndexed == cComputed)
            ConOut(aKeys[nK][1], cIndexed, cComputed)
            lSame := .F.
        EndIf
    Next
    ConOut(lSame)   // expect: .T.
    // The orders without "+ 0" are indexes of the database, which SQLite keeps.
    ConOut(Len(TCSqlQuery("SELECT name FROM sqlite_master WHERE type = 'index' AND name LIKE 'SB1_ZK_%'")))  // expect: 4
Return

// The codes in the order's sequence.
Static Function Walk()
    Local cOut := ""
    DbGoTop()
    While !Eof()
        cOut += If(Empty(cOut), "", " ") + AllTrim(SB1->B1_COD)
        DbSkip()
    EndDo
Return cOut

// What seeks of the keys of every price find, exact and soft.
Static Function Seeks(nKey, aPrices)
    Local cOut := "", nI, cKey
    For nI := 1 To Len(aPrices)
        Do Case
        Case nKey == 1
            cKey := "01" + Str(aPrices[nI], 12, 2)
        Case nKey == 2
            cKey := Str(aPrices[nI], 6)
        Case nKey == 3
            cKey := "20240115" + Str(aPrices[nI], 5, 1)
        Otherwise
            cKey := SubStr("P" + StrZero(nI * 37 % 100, 4), 3, 2)
        EndCase
        cOut += " " + If(DbSeek(cKey), AllTrim(SB1->B1_COD), "-")
        cOut += "/" + If(DbSeek(cKey, .T.), AllTrim(SB1->B1_COD), "eof")
    Next
    cOut += " " + If(DbSeek(Space(8) + Str(0, 5, 1)), AllTrim(SB1->B1_COD), "-")
Return cOut
