// Locked increments of one counter by the program and four background jobs:
// each RECLOCK waits for the others and reads the counter afresh, so no
// increment is lost (500 each, 2,500 in all).
// args: run {file} --db-path {tmp}/t.db
// env: ZELVO_LOCK_TIMEOUT=30
// expect: 2500 4
User Function Main()
    Local nJob, aRow
    DbCreate("CNT", {{"C_N", "N", 10, 0}})
    RecLock("CNT", .T.)
    CNT->C_N := 0
    MsUnlock()
    TCSqlExec("CREATE TABLE DONE (JOB INTEGER)")
    For nJob := 1 To 4
        StartJob("U_COUNT", "ENVIRONMENT", .F., nJob)
    Next
    U_Count(0)
    While Val(TCSqlQuery("SELECT COUNT(*) AS N FROM DONE")[1]:N) < 4
        Sleep(10)
    EndDo
    aRow := TCSqlQuery("SELECT C_N FROM CNT")
    ConOut(aRow[1]:C_N, TCSqlQuery("SELECT COUNT(*) AS N FROM DONE")[1]:N)
Return

User Function Count(nJob)
    Local i
    DbUseArea(.T., "TOPCONN", "CNT", "CNT")
    For i := 1 To 500
        While !RecLock("CNT", .F.)
        EndDo
        CNT->C_N := CNT->C_N + 1
        MsUnlock()
    Next
    If nJob > 0
        TCSqlExec("INSERT INTO DONE VALUES (?)", {nJob})
    EndIf
Return
