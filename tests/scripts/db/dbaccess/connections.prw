// TCLINK opens numbered connections, each over a new empty database of its
// own; TCSETCONN/TCUNLINK/TCQUIT move the active one; pools park and hand
// back connections.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    Local a := {}
    ConOut(TCGetConn(), TCUnlink(), TCIsConnected(), "[" + TCGetDB() + "]", TCGetSid())   // expect: -1 .F. .F. [] -1
    ConOut(TCLink())                                                          // expect: 1
    ConOut(TCGetDB(), TCGetInfo(13) == "CONNECTION" + Chr(9) + "1" + Chr(9) + "MSSQL" + Chr(9) + Chr(9) + "7890")  // expect: MSSQL .T.
    ConOut(TCLink("oracle/PROD", "srv", 1234), TCGetConn(), TCGetDB())        // expect: 2 2 ORACLE
    ConOut(TCLink(" /PROD"), TCGetDB(), TCGetDBSid(), TCGetSid())             // expect: 3 MSSQL ZELVO-DBSID-3 3

    // Each connection has its own database.
    TCSqlToArr("CREATE TABLE T (ID INTEGER)", a)
    ConOut(TCSetConn(2), TCSqlToArr("SELECT * FROM T", a), TCSqlError())      // expect: .T. -1 no such table: T
    ConOut(TCSetConn(5), TCSetConn(), TCGetConn())                            // expect: .F. .F. 2

    // Closing the active connection activates the highest one left.
    ConOut(TCSetConn(3), TCUnlink(), TCGetConn(), TCIsConnected(3))           // expect: .T. .T. 2 .F.
    ConOut(TCUnlink(1), TCGetConn(), TCIsConnected(1), TCIsConnected(2))      // expect: .T. 2 .F. .T.
    ConOut(TCGetInfo(6))                                                      // expect: 1

    // Pools: names compared exactly; the connection stays active.
    ConOut(TCGetPool("P"), TCSetPool("P"), TCSetPool("P"), TCGetConn())       // expect: -35 .T. .F. 2
    ConOut(Len(TCPoolInfo()), TCPoolInfo()[1][1], TCPoolInfo()[1][2])         // expect: 1 2 P
    ConOut(TCGetPool("p"), TCGetPool("P"), TCGetPool("P"), Len(TCPoolInfo())) // expect: -35 2 -35 0

    // TCQUIT ends everything; ids are never reused.
    ConOut(TCQuit(), TCGetConn(), TCGetInfo(6), TCLink())                     // expect: .T. -1 0 4
    ConOut(TCSqlToArr("SELECT * FROM T", a), TCSqlError())                    // expect: -1 no such table: T
    TCQuit()
Return
