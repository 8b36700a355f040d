// A customer copied field by field, as a "duplicate" routine does: the
// values are read by FieldName and put back by FieldPos into a new record
// of the same table under a new code, then into an archive table whose
// fields carry another prefix.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aRows
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}, {"A1_LIMITE", "N", 12, 2}, {"A1_ULTCOM", "D", 8, 0}})
    DbCreate("ZA1", {{"ZA_COD", "C", 6, 0}, {"ZA_NOME", "C", 30, 0}, {"ZA_LIMITE", "N", 12, 2}, {"ZA_ULTCOM", "D", 8, 0}})
    DbSelectArea("SA1")
    RecLock("SA1", .T.)
    SA1->A1_COD := "000001"
    SA1->A1_NOME := "MERCADO CENTRAL"
    SA1->A1_LIMITE := 1500.5
    SA1->A1_ULTCOM := SToD("20240315")
    MsUnlock()

    ConOut(FCount(), FieldName(1), FieldName(4), "[" + FieldName(5) + "]", "[" + FieldName(0) + "]")  // expect: 4 A1_COD A1_ULTCOM [] []
    Duplicate("000001", "000002")
    Archive("000002")

    aRows := TCSqlQuery("SELECT A1_COD, A1_NOME, A1_LIMITE, A1_ULTCOM FROM SA1 ORDER BY A1_COD")
    ConOut(Len(aRows), aRows[2]:A1_COD, aRows[2]:A1_NOME, aRows[2]:A1_LIMITE, aRows[2]:A1_ULTCOM)  // expect: 2 000002 MERCADO CENTRAL 1500.5 20240315
    aRows := TCSqlQuery("SELECT ZA_COD, ZA_NOME, ZA_LIMITE, ZA_ULTCOM FROM ZA1")
    ConOut(Len(aRows), aRows[1]:ZA_COD, aRows[1]:ZA_NOME, aRows[1]:ZA_LIMITE, aRows[1]:ZA_ULTCOM)  // expect: 1 000002 MERCADO CENTRAL 1500.5 20240315
Return

// A new customer cNew with every other field of customer cFrom.
Static Function Duplicate(cFrom, cNew)
    Local aFields := {}, nField, cField
    DbSelectArea("SA1")
    DbGoTop()
    While !Eof() .And. SA1->A1_COD != cFrom
        DbSkip()
    EndDo
    For nField := 1 To FCount()
        cField := FieldName(nField)
        AAdd(aFields, {cField, &(cField)})
    Next
    RecLock("SA1", .T.)
    For nField := 1 To Len(aFields)
        FieldPut(FieldPos(aFields[nField][1]), aFields[nField][2])
    Next
    SA1->A1_COD := cNew
    MsUnlock()
Return

// The customer's record into the archive table, field for field by name.
Static Function Archive(cCod)
    Local nField
    DbSelectArea("SA1")
    DbGoTop()
    While !Eof() .And. SA1->A1_COD != cCod
        DbSkip()
    EndDo
    RecLock("ZA1", .T.)
    For nField := 1 To SA1->(FCount())
        ZA1->(FieldPut(FieldPos(StrTran(SA1->(FieldName(nField)), "A1_", "ZA_")), SA1->(FieldGet(nField))))
    Next
    ZA1->(MsUnlock())
Return
