// DBDELETE marks the current record deleted and DBRECALL undoes it; both
// change the cached record, which reaches the database when MSUNLOCK
// writes it back under a record lock. Walks (of a table read afresh and of
// records in memory), DBGOTOP, DBGOBOTTOM and DBSEEK pass over deleted
// records; DBGOTO still reaches them and LASTREC counts them.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aRows
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}})
    AddProduct("000001")
    AddProduct("000002")
    AddProduct("000003")
    AddProduct("000004")
    DbGoTop()
    ConOut(Deleted(), "[" + SB1->D_E_L_E_T_ + "]")             // expect: .F. [ ]

    DbSkip()
    RecLock("SB1", .F.)
    ConOut(DbDelete(), Deleted(), SB1->D_E_L_E_T_)             // expect: Nil .T. *
    MsUnlock()
    DbGoBottom()
    RecLock("SB1", .F.)
    DbDelete()
    MsUnlock()
    aRows := TCSqlQuery("SELECT B1_COD FROM SB1 WHERE D_E_L_E_T_ = '*' ORDER BY B1_COD")
    ConOut(Len(aRows), aRows[1]:B1_COD, aRows[2]:B1_COD)       // expect: 2 000002 000004

    ConOut(Walk(), LastRec(), RecCount())                      // expect: 000001 000003 4 4
    DbGoBottom()
    ConOut(SB1->B1_COD, DbSeek("000002"), Eof(), DbSeek("000003"))  // expect: 000003 .F. .T. .T.
    DbUseArea(.T., "TOPCONN", "SB1", "SB1")
    ConOut(Walk())                                             // expect: 000001 000003

    // DBGOTO reaches a deleted record; moving on leaves it.
    DbGoTo(2)
    ConOut(RecNo(), Deleted(), SB1->B1_COD)                    // expect: 2 .T. 000002
    DbSkip()
    ConOut(RecNo())                                            // expect: 3

    // A recall without a lock stays in the cache only; under a lock it is
    // written back.
    DbGoTo(2)
    ConOut(DbRecall(), Deleted())                              // expect: Nil .F.
    ConOut(Len(TCSqlQuery("SELECT 1 FROM SB1 WHERE D_E_L_E_T_ = '*'")))  // expect: 2
    RecLock("SB1", .F.)
    DbRecall()
    MsUnlock()
    ConOut(Len(TCSqlQuery("SELECT 1 FROM SB1 WHERE D_E_L_E_T_ = '*'")))  // expect: 1

    // The first row deleted: a table read afresh starts on the next live one.
    DbGoTop()
    RecLock("SB1", .F.)
    DbDelete()
    MsUnlock()
    DbUseArea(.T., "TOPCONN", "SB1", "SB1")
    ConOut(RecNo(), SB1->B1_COD, Walk())                       // expect: 2 000002 000002 000003

    // Past the end nothing is deleted.
    DbGoBottom()
    DbSkip()
    ConOut(Eof(), DbDelete(), Deleted(), DbRecall())           // expect: .T. Nil .F. Nil
Return

Static Function Walk()
    Local cSeen := ""
    DbGoTop()
    While !Eof()
        cSeen += " " + SB1->B1_COD
        DbSkip()
    EndDo
Return SubStr(cSeen, 2)

Static Function AddProduct(cCod)
    RecLock("SB1", .T.)
    SB1->B1_COD := cCod
    MsUnlock()
Return
