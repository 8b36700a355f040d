// The record lock of a table excludes a background job's engine: the
// program's RLOCK waits until the job gives the lock back, and a job that
// ends holding a lock does not keep it.
// args: run {file} --db-path {tmp}/t.db
// expect: .T. job
// expect: .T.
// expect: .T.
User Function Main()
    Local lGot
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_OBS", "C", 20, 0}})
    RecLock("SC5", .T.)
    SC5->C5_NUM := "000001"
    SC5->C5_OBS := "parent"
    MsUnlock()
    TCSqlExec("CREATE TABLE HANDSHAKE (STEP INTEGER)")
    TCSqlExec("INSERT INTO HANDSHAKE VALUES (0)")

    StartJob("U_HOLDLOCK", "ENVIRONMENT", .F.)
    WaitForStep(1)
    // The job holds the lock now and writes its change back before it
    // unlocks, so once RLOCK returns the reloaded record shows the change.
    DbSelectArea("SC5")
    lGot := RLock()
    DbSelectArea("SC5")
    ConOut(lGot, SC5->C5_OBS)
    DbUnlock()

    // The job's VM ends while it holds the lock.
    StartJob("U_KEEPLOCK", "ENVIRONMENT", .T.)
    ConOut(RLock())
    ConOut(DbRUnlock())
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
    Sleep(300)
    SC5->C5_OBS := "job"
    DbUnlock()
Return

User Function KeepLock()
    DbSelectArea("SC5")
    RLock()
Return
