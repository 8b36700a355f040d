// While a background job holds a table's lock, RECLOCK and RLOCK in the
// program give up after the bounded wait and answer .F.; once the job lets
// go they succeed.
// args: run {file} --db-path {tmp}/t.db
// env: ZELVO_LOCK_TIMEOUT=0.2
// expect: .F. .F. {}
// expect: .T. {}
User Function Main()
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}})
    RecLock("SC5", .T.)
    SC5->C5_NUM := "000001"
    MsUnlock()
    TCSqlExec("CREATE TABLE HANDSHAKE (STEP INTEGER)")
    TCSqlExec("INSERT INTO HANDSHAKE VALUES (0)")

    StartJob("U_HOLDLOCK", "ENVIRONMENT", .F.)
    WaitForStep(1)
    DbSelectArea("SC5")
    ConOut(RecLock("SC5", .F.), RLock(), DbRLockList())
    TCSqlExec("UPDATE HANDSHAKE SET STEP = 2")
    WaitForStep(3)
    ConOut(RecLock("SC5", .F.), DbRLockList())
    MsUnlock()
Return

Static Function WaitForStep(nStep)
    Local nTries := 0
    While Val(TCSqlQuery("SELECT STEP FROM HANDSHAKE")[1]:STEP) < nStep .And. nTries < 30000
        Sleep(10)
        nTries++
    EndDo
Return

User Function HoldLock()
    DbSelectArea("SC5")
    RLock()
    TCSqlExec("UPDATE HANDSHAKE SET STEP = 1")
    // Held until the program has given up on it, however long that takes.
    WaitForStep(2)
    DbUnlock()
    TCSqlExec("UPDATE HANDSHAKE SET STEP = 3")
Return
