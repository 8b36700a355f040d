// A price screen that fills a product's fields to show a draft and then
// leaves it: a change made without the record's lock is dropped when the
// area moves or is selected again, so a later, unrelated update of the same
// record under its lock writes none of it. A change made under the lock stays
// with the record while the area moves, until MsUnlock writes it.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_DESC", "C", 30, 0}, {"B1_PRV1", "N", 12, 2}})
    TCSqlExec("INSERT INTO SB1 (B1_COD, B1_DESC, B1_PRV1) VALUES ('P1', 'PARAFUSO', 1.5), " + ;
              "('P2', 'PORCA', 0.5), ('P3', 'ARRUELA', 0.2)")
    DbSelectArea("SB1")
    DbGoTo(2)
    Draft(1.99)
    DbSelectArea("SB1")
    ConOut(SB1->B1_DESC, SB1->B1_PRV1)                      // expect: PORCA 0.5
    Draft(2.99)
    DbSkip()
    DbSkip(-1)
    ConOut(SB1->B1_DESC, SB1->B1_PRV1)                      // expect: PORCA 0.5
    // An unrelated update of the same record writes its own field alone.
    If RecLock("SB1", .F.)
        SB1->B1_COD := "P2"
        MsUnlock()
    EndIf
    ConOut(Stored(2))                                       // expect: PORCA 0.5
    // Under the lock, the change goes with the record as the area moves.
    RecLock("SB1", .F.)
    SB1->B1_PRV1 := 0.55
    DbGoTop()
    ConOut(SB1->B1_COD, SB1->B1_PRV1)                       // expect: P1 1.5
    DbGoTo(2)
    ConOut(SB1->B1_COD, SB1->B1_PRV1, Stored(2))            // expect: P2 0.55 PORCA 0.5
    DbGoBottom()
    MsUnlock()
    ConOut(Stored(2))                                       // expect: PORCA 0.55
Return

Static Function Draft(nPrice)
    SB1->B1_DESC := "PORCA (RASCUNHO)"
    SB1->B1_PRV1 := nPrice
Return

Static Function Stored(nRecord)
    Local aRow := TCSqlQuery("SELECT B1_DESC, B1_PRV1 FROM SB1 WHERE R_E_C_N_O_ = ?", {nRecord})[1]
Return aRow:B1_DESC + " " + aRow:B1_PRV1
