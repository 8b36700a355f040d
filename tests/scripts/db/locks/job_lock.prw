// Table locks between a program and its jobs: a lock held by a running job
// makes RECLOCK give up after the bounded wait (ZELVO_LOCK_TIMEOUT seconds);
// a job that ends holding a lock gives it back with its VM.
// args: run {file} --db-path {tmp}/t.db
// env: ZELVO_LOCK_TIMEOUT=0.3
// expect: .F. .T.
// expect: .T. held-by-job
// expect: .T.
User Function Main()
    Local lGot, nStart
    DbCreate("SZ1", {{"Z1_COD", "C", 6, 0}, {"Z1_OBS", "C", 20, 0}})
    RecLock("SZ1", .T.)
    SZ1->Z1_COD := "000001"
    MsUnlock()
    TCSqlExec("CREATE TABLE STEPS (STEP INTEGER)")
    TCSqlExec("INSERT INTO STEPS VALUES (0)")

    StartJob("U_HOLDANDWAIT", "ENV", .F.)
    WaitStep(1)
    DbSelectArea("SZ1")
    nStart := Seconds()
    lGot := RecLock("SZ1", .F.)
    ConOut(lGot, Seconds() - nStart >= 0.25)
    TCSqlExec("UPDATE STEPS SET STEP = 2")
    WaitStep(3)

    // The job ended (step 3) still holding its lock: the lock went with it.
    StartJob("U_LOCKANDEND", "ENV", .T.)
    DbSelectArea("SZ1")
    ConOut(RecLock("SZ1", .F.), SZ1->Z1_OBS)
    MsUnlock()
    ConOut(RecLock("SZ1", .F.))
    MsUnlock()
Return

Static Function WaitStep(nStep)
    Local nTries := 0
    While Val(TCSqlQuery("SELECT STEP FROM STEPS")[1]:STEP) < nStep .And. nTries < 30000
        Sleep(10)
        nTries++
    EndDo
Return

User Function HoldAndWait()
    Local nTries := 0
    DbSelectArea("SZ1")
    RecLock("SZ1", .F.)
    TCSqlExec("UPDATE STEPS SET STEP = 1")
    While Val(TCSqlQuery("SELECT STEP FROM STEPS")[1]:STEP) < 2 .And. nTries < 30000
        Sleep(10)
        nTries++
    EndDo
    MsUnlock()
    TCSqlExec("UPDATE STEPS SET STEP = 3")
Return

User Function LockAndEnd()
    DbSelectArea("SZ1")
    RecLock("SZ1", .F.)
    SZ1->Z1_OBS := "held-by-job"
    // Written back by a commit, the lock itself never released here.
    TCSqlExec("UPDATE SZ1 SET Z1_OBS = 'held-by-job'")
Return
