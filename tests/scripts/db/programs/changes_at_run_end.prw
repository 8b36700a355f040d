// Changes a program leaves under its locks when it ends: a first run of
// this program (the setup line) assigns a field under RecLock and ends
// without MsUnlock; in the second run a job does the same, and also fills a
// record it added with DbAppend without DbCommit. What was held is written
// when each run ends, and its locks are given back.
// setup: run {file} --db-path {tmp}/t.db
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    If Len(TCSqlQuery("SELECT name FROM sqlite_master WHERE name = 'SC5'")) == 0
        FirstRun()
        Return
    EndIf
    ConOut(Stored())                           // expect: 000001=BAIXADO 000002=ABERTO
    StartJob("U_CLOSEORDER", "ENV", .T., "000002")
    ConOut(Stored())                           // expect: 000001=BAIXADO 000002=BAIXADO 000003=NOVO
    DbSelectArea("SC5")
    DbGoTo(2)
    ConOut(RecLock("SC5", .F.))                // expect: .T.
    MsUnlock()
Return

Static Function FirstRun()
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_STATUS", "C", 10, 0}})
    AddOrder("000001")
    AddOrder("000002")
    // Under a lock, never given back.
    DbGoTo(1)
    RecLock("SC5", .F.)
    SC5->C5_STATUS := "BAIXADO"
Return

User Function CloseOrder(cNum)
    DbSelectArea("SC5")
    DbGoTop()
    While !Eof() .And. SC5->C5_NUM <> cNum
        DbSkip()
    EndDo
    RecLock("SC5", .F.)
    SC5->C5_STATUS := "BAIXADO"
    // Appended and filled, never committed.
    DbAppend()
    SC5->C5_NUM := "000003"
    SC5->C5_STATUS := "NOVO"
Return

Static Function AddOrder(cNum)
    RecLock("SC5", .T.)
    SC5->C5_NUM := cNum
    SC5->C5_STATUS := "ABERTO"
    MsUnlock()
Return

Static Function Stored()
    Local aRows := TCSqlQuery("SELECT C5_NUM, C5_STATUS FROM SC5 ORDER BY R_E_C_N_O_"), cOut := "", nI
    For nI := 1 To Len(aRows)
        cOut += If(nI > 1, " ", "") + aRows[nI]:C5_NUM + "=" + Trim(aRows[nI]:C5_STATUS)
    Next
Return cOut
