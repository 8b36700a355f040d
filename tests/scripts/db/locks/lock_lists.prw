// Record-lock lists, the file-lock mark and the network-error flag of one
// program; the engine's record lock is taken and given back along the way.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aCopy
    // No alias selected: RLOCK and FLOCK refuse, DBRLOCK lists the engine's record.
    ConOut(RLock(), FLock(), Len(DbRLockList()))           // expect: .F. .F. 0
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}})
    AddOrder("000001")
    AddOrder("000002")
    AddOrder("000003")
    DbSelectArea("SC5")
    DbGoTop()

    ConOut(RLock(), RLock(), DbRLockList())                // expect: .T. .T. {1}
    ConOut(DbRLock(7), DbRLock(7), DbRLock(7.9), DbRLock(3))  // expect: .T. .T. .T. .T.
    ConOut(DbRLockList(), DbInfo(8))                       // expect: {1, 7, 3} {1, 7, 3}
    ConOut(DbRUnlock(7), DbRLockList())                    // expect: .T. {1, 3}
    // Neither listed nor held any more: nothing happened.
    ConOut(DbRUnlock(9), DbRLockList())                    // expect: .F. {1, 3}
    ConOut(DbRUnlock(), DbRLockList())                     // expect: .T. {}

    // DBINFO(8) is a copy: changing it leaves the list alone.
    DbRLock(5)
    aCopy := DbInfo(8)
    aCopy[1] := 99
    ConOut(DbRLockList())                                  // expect: {5}
    ConOut(DbUnlock(), DbRLockList())                      // expect: .T. {}

    // The file-lock mark outlives every unlock but DBCLOSEALL.
    ConOut(DbInfo(20), FLock(), DbInfo(20))                // expect: .F. .T. .T.
    DbRLock(2)
    ConOut(DbUnlockAll(), DbRLockList(), DbInfo(20))       // expect: .T. {} .T.

    // The lock is released by MSUNLOCK, so another RLOCK can take it again.
    DbGoBottom()
    ConOut(RLock(), DbRLockList())                         // expect: .T. {3}
    MsUnlock()
    ConOut(RLock())                                        // expect: .T.
    DbUnlock()

    ConOut(NetErr(), NetErr(.T.), NetErr(), NetErr(Nil))   // expect: .F. .T. .T. .T.
    ConOut(NetErr(0), NetErr(1), NetErr("x"))              // expect: .F. .T. .T.
    DbCloseAll()
    ConOut(NetErr(), "[" + Alias() + "]", DbInfo(20))       // expect: .F. [] .F.
Return

Static Function AddOrder(cNum)
    RecLock("SC5", .T.)
    SC5->C5_NUM := cNum
    MsUnlock()
Return
