// DBDELETE marks the current record deleted and DBRECALL undoes it; both
// change the cached record, which reaches the database when MSUNLOCK
// writes it back under a record lock.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nLive := 0
    Local aRows
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}})
    AddProduct("000001")
    AddProduct("000002")
    AddProduct("000003")
    DbSelectArea("SB1")
    ConOut(Deleted(), "[" + SB1->D_E_L_E_T_ + "]")             // expect: .F. [ ]

    DbSkip()
    RecLock("SB1", .F.)
    ConOut(DbDelete(), Deleted(), SB1->D_E_L_E_T_)             // expect: Nil .T. *
    MsUnlock()

    DbSelectArea("SB1")
    DbGoTop()
    While !Eof()
        If !Deleted()
            nLive++
        EndIf
        DbSkip()
    EndDo
    ConOut(nLive, LastRec(), RecCount())                       // expect: 2 3 3
    aRows := TCSqlQuery("SELECT B1_COD FROM SB1 WHERE D_E_L_E_T_ = '*'")
    ConOut(Len(aRows), aRows[1]:B1_COD)                        // expect: 1 000002

    // A recall without a lock stays in the cache only.
    DbGoTop()
    DbSkip()
    ConOut(DbRecall(), Deleted())                              // expect: Nil .F.
    DbSelectArea("SB1")
    DbSkip()
    ConOut(Deleted())                                          // expect: .T.

    // Under a lock it is written back.
    RecLock("SB1", .F.)
    DbRecall()
    MsUnlock()
    DbSelectArea("SB1")
    DbSkip()
    ConOut(Deleted(), DbRecordInfo(1))                         // expect: .F. .F.

    // Deleting on an empty table or past the end does nothing.
    DbGoBottom()
    DbSkip()
    ConOut(Eof(), DbDelete(), Deleted(), DbRecall())           // expect: .T. Nil .F. Nil
Return

Static Function AddProduct(cCod)
    RecLock("SB1", .T.)
    SB1->B1_COD := cCod
    MsUnlock()
Return
