// A file lock covers its own table only: after FLOCK on SA1, record locks of
// SB1 are taken and given back as they are without it, and giving them back
// leaves SA1 locked until DBUNLOCKALL. A background job, whose engine is
// another holder, probes which of the two tables it can lock.
// args: run {file} --db-path {tmp}/t.db
// env: ZELVO_LOCK_TIMEOUT=0.2
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}})
    AddRecords("SA1", 3)
    AddRecords("SB1", 10)
    DbSelectArea("SA1")
    ConOut(FLock(), DbInfo(20))                            // expect: .T. .T.

    DbSelectArea("SB1")
    DbGoTop()
    ConOut(DbRLock(8), DbRLockList())                      // expect: .T. {8}
    ConOut(RLock(), DbRLockList())                         // expect: .T. {8, 1}
    StartJob("U_PROBE", "ENV", .T.)                        // expect: job SA1 .F. SB1 .F.
    ConOut(DbUnlock(), DbRLockList())                      // expect: .T. {}
    StartJob("U_PROBE", "ENV", .T.)                        // expect: job SA1 .F. SB1 .T.

    // RECLOCK and MSUNLOCK on SB1 write its record and leave SA1 locked.
    DbGoTo(8)
    ConOut(RecLock("SB1", .F.))                            // expect: .T.
    SB1->B1_COD := "B8"
    MsUnlock()
    ConOut(TCSqlQuery("SELECT B1_COD FROM SB1 WHERE R_E_C_N_O_ = 8")[1]:B1_COD)  // expect: B8
    StartJob("U_PROBE", "ENV", .T.)                        // expect: job SA1 .F. SB1 .T.

    // DBUNLOCK on SA1 gives its file lock back.
    DbSelectArea("SA1")
    ConOut(DbUnlock())                                     // expect: .T.
    StartJob("U_PROBE", "ENV", .T.)                        // expect: job SA1 .T. SB1 .T.

    // A record lock of SB1 does not refuse a file lock of SA1 either, and
    // DBUNLOCKALL gives both back. (The job locks the first record.)
    DbSelectArea("SB1")
    DbGoTop()
    ConOut(RLock())                                        // expect: .T.
    DbSelectArea("SA1")
    ConOut(FLock())                                        // expect: .T.
    StartJob("U_PROBE", "ENV", .T.)                        // expect: job SA1 .F. SB1 .F.
    ConOut(DbUnlockAll(), DbInfo(20))                      // expect: .T. .T.
    StartJob("U_PROBE", "ENV", .T.)                        // expect: job SA1 .T. SB1 .T.
Return

Static Function AddRecords(cTable, nCount)
    Local i
    DbSelectArea(cTable)
    For i := 1 To nCount
        DbAppend()
        DbCommit()
    Next
Return

// Tries to lock each table's first record in the job's own engine, and
// gives it back.
User Function Probe()
    Local lSA1, lSB1
    DbSelectArea("SA1")
    lSA1 := RLock()
    DbUnlock()
    DbSelectArea("SB1")
    lSB1 := RLock()
    DbUnlock()
    ConOut("job", "SA1", lSA1, "SB1", lSB1)
Return
