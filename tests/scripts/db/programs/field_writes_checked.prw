// A price import as routines write it: each line's fields are written by
// FieldPut(FieldPos(...)) or through a macro of the alias and field, and a
// value the field cannot hold ("12,50" for a price) raises "type mismatch"
// as SB1->B1_PRV1 := "12,50" does, which the routine catches and reports;
// nothing of it is stored. Values of the field's type are stored; FieldPut
// of a position no field has changes nothing, and a macro text that does
// not compile answers Nil.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aLines := {{"P001", "B1_PRV1", 12.5}, {"P002", "B1_PRV1", "12,50"}, {"P001", "B1_DESC", "PARAFUSO M6"}, ;
                     {"P002", "B1_DATREF", "20240301"}, {"P002", "B1_DATREF", SToD("20240301")}}
    Local nI, oErr
    DbCreate("SB1", {{"B1_COD", "C", 15, 0}, {"B1_DESC", "C", 30, 0}, {"B1_PRV1", "N", 12, 2}, {"B1_DATREF", "D", 8, 0}})
    NewProduct("P001", 1)
    NewProduct("P002", 2)
    For nI := 1 To Len(aLines)
        ConOut(nI, Import(aLines[nI][1], aLines[nI][2], aLines[nI][3]))
    Next
    // expect: 1 ok
    // expect: 2 type mismatch: field B1_PRV1 is N, the value C
    // expect: 3 ok
    // expect: 4 type mismatch: field B1_DATREF is D, the value C
    // expect: 5 ok
    ConOut(Stored())                 // expect: P001 PARAFUSO M6 12.5 |P002  2 20240301|

    DbSelectArea("SB1")
    DbGoTop()
    RecLock("SB1", .F.)
    Try
        &("SB1->B1_PRV1") := "9,90"
    Catch oErr
        ConOut(oErr:Description)     // expect: type mismatch: field B1_PRV1 is N, the value C
    EndTry
    &("SB1->B1_PRV1") := 9.9
    ConOut(FieldPut(99, "x"), FieldPut(FieldPos("B1_DESC"), Nil), ValType(&("SB1->")))  // expect: Nil Nil U
    &("SB1->") := 1
    MsUnlock()
    ConOut(Stored())                 // expect: P001  9.9 |P002  2 20240301|
Return

// One line of the import: the product's field written under its lock.
Static Function Import(cCod, cField, xValue)
    Local cAnswer := "ok", oErr
    DbSelectArea("SB1")
    DbGoTop()
    While !Eof() .And. AllTrim(SB1->B1_COD) != cCod
        DbSkip()
    EndDo
    RecLock("SB1", .F.)
    Try
        FieldPut(FieldPos(cField), xValue)
    Catch oErr
        cAnswer := oErr:Description
    EndTry
    MsUnlock()
Return cAnswer

Static Function NewProduct(cCod, nPreco)
    RecLock("SB1", .T.)
    SB1->B1_COD := cCod
    SB1->B1_PRV1 := nPreco
    MsUnlock()
Return

Static Function Stored()
    Local aRows := TCSqlQuery("SELECT B1_COD, B1_DESC, B1_PRV1, B1_DATREF FROM SB1 ORDER BY B1_COD"), cOut := "", nI
    For nI := 1 To Len(aRows)
        cOut += aRows[nI]:B1_COD + " " + aRows[nI]:B1_DESC + " " + aRows[nI]:B1_PRV1 + " " + aRows[nI]:B1_DATREF + "|"
    Next
Return cOut
