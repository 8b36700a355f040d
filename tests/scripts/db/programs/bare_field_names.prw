// A product registration as older routines write it: under RecLock the
// fields of the current area are assigned by their bare names (directly,
// in a block, through a macro), and the record is written with them. A
// name that a PRIVATE or M-> variable holds stays that variable; a value
// of another type raises as alias-> does; without the lock the assignment
// is dropped when the area moves; with no area open a bare name is a
// variable, as before.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local oErr
    DbCreate("SB1", {{"B1_COD", "C", 15, 0}, {"B1_DESC", "C", 30, 0}, {"B1_PRV1", "N", 12, 2}, ;
                     {"B1_DATREF", "D", 8, 0}})
    Include("P001", "PARAFUSO", 1.5)
    Include("P002", "PORCA", 0.75)
    ConOut(Stored())                           // expect: P001 PARAFUSO 1.5 20240301|P002 PORCA 0.75 20240301|
    ConOut(B1_COD, SB1->B1_DESC)               // expect: P002 PORCA

    RecLock("SB1", .F.)
    Eval({|| B1_DESC := "PORCA SEXTAVADA"})
    &("B1_PRV1") := 0.5
    B1_PRV1 += 0.25
    MsUnlock()
    ConOut(Stored())                           // expect: P001 PARAFUSO 1.5 20240301|P002 PORCA SEXTAVADA 0.75 20240301|

    ConOut(WithPrivate(), SB1->B1_DESC)        // expect: variable changed PORCA SEXTAVADA

    RecLock("SB1", .F.)
    Try
        B1_PRV1 := "12,50"
    Catch oErr
        ConOut(oErr:Description)               // expect: type mismatch: field B1_PRV1 is N, the value C
    EndTry
    MsUnlock()
    ConOut(SB1->B1_PRV1)                       // expect: 0.75

    // Without the lock: seen on the record, dropped when the area moves.
    DbGoTop()
    B1_DESC := "UNLOCKED"
    ConOut(SB1->B1_DESC)                       // expect: UNLOCKED
    DbSkip()
    DbGoTop()
    ConOut(SB1->B1_DESC)                       // expect: PARAFUSO

    M->B1_COD := "MEMVAR"
    ConOut(M->B1_COD, SB1->B1_COD)             // expect: MEMVAR P001

    DbCloseArea()
    B1_DESC := "free"
    ConOut(B1_DESC, Stored())                  // expect: free P001 PARAFUSO 1.5 20240301|P002 PORCA SEXTAVADA 0.75 20240301|
Return

Static Function Include(cCod, cDesc, nPreco)
    RecLock("SB1", .T.)
    B1_COD := cCod
    B1_DESC := cDesc
    B1_PRV1 := nPreco
    B1_DATREF := SToD("20240301")
    MsUnlock()
Return

Static Function WithPrivate()
    Private B1_DESC := "variable"
    RecLock("SB1", .F.)
    B1_DESC := B1_DESC + " changed"
    MsUnlock()
Return B1_DESC

Static Function Stored()
    Local aRows := TCSqlQuery("SELECT B1_COD, B1_DESC, B1_PRV1, B1_DATREF FROM SB1 ORDER BY B1_COD"), cOut := "", nI
    For nI := 1 To Len(aRows)
        cOut += aRows[nI]:B1_COD + " " + aRows[nI]:B1_DESC + " " + aRows[nI]:B1_PRV1 + " " + aRows[nI]:B1_DATREF + "|"
    Next
Return cOut
