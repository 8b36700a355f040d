// The option store of TCCONFIG and the fixed answers of the information
// built-ins, with and without a connection.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    Local aDrv
    ConOut(TCConfig("  all_config_options ") == TCConfig("ALL_CONFIG_OPTIONS"))  // expect: .T.
    ConOut(Left(TCConfig("ALL_CONFIG_OPTIONS"), 30))                  // expect: SETUSEROWSTAMP;GETUSEROWSTAMP;
    ConOut(Right(TCConfig("ALL_CONFIG_OPTIONS"), 33))                 // expect: GETVIEWENABLED;ALL_CONFIG_OPTIONS
    ConOut(TCConfig("GETVIEWENABLED"), TCConfig("GETAUTORECNO"))      // expect: ON OFF
    ConOut(TCConfig("SETAUTORECNO=on"), TCConfig("getautorecno"))     // expect: OK ON
    ConOut(TCConfig("SETAUTORECNO=YES"), TCConfig("GETAUTORECNO"))    // expect: INVALID_OPTION ON
    ConOut(TCConfig("setautostamp = off "), TCConfig("GETAUTOSTAMP")) // expect: OK OFF
    ConOut(TCConfig("SETUUIDFIELDS=Abc"), "[" + TCConfig("LISTUUIDFIELDS") + "]")  // expect: OK []
    ConOut("[" + TCConfig("SETAUTOSTAMP") + TCConfig("=ON") + TCConfig("GETAUTOSTAMP=ON") + TCConfig("") + "]")  // expect: []

    // Without a connection.
    ConOut(TCGetBuild(), "[" + TCVersion() + "]", TCAPIBuild(), Len(TCDrivers()), "[" + TCSrvType() + "]")  // expect: V40f- [] 00000000 0 []
    ConOut("[" + TCGetInfo(13) + "]", TCGetInfo(6), TCSrvMap("SA1", "X"), TCCheckUp())  // expect: [] 0 .F. .F.
    ConOut(TCSetParam("A", "B"), TCSQLError())                        // expect: -2 TCSetParam - statement ignored - No connection.

    TCLink("MSSQL/P")
    ConOut(TCGetBuild(), TCGetBuild(.T.), TCVersion(), TCAPIVersion(), TCAPIBuild(), TCSrvType())  // expect: 24.3.1.0 24.3.1.0-20260101 24.3.1.0 18.2.1.3 20260101-20260101 TOP4
    ConOut(TCGetInfo(1), TCGetInfo(2), TCGetInfo(4), TCGetInfo(15), TCGetInfo(18), TCGetInfo(20), TCGetInfo(22))  // expect: 24.3.1.0 0 windows STANDALONE 64Bits Release 2048
    ConOut("[" + TCGetInfo(0) + TCGetInfo(5) + TCGetInfo(99) + "]", TCGetInfo(6))  // expect: [] 1
    ConOut(StrTran(TCGetInfo(13), Chr(9), "|"))                       // expect: CONNECTION|1|MSSQL|MSSQL/P|7890
    aDrv := TCDrivers()
    ConOut(Len(aDrv), aDrv[1][1], aDrv[1][2][1], aDrv[1][2][3], aDrv[7][1])  // expect: 7 Zelvo SQLite3 Driver DriverODBCVer=03.52 UsageCount=1 Informix
    ConOut(TCSetParam("A", "B"), TCSetParam("A", ""), TCSQLError())   // expect: 0 -1 TCSetParam: nome/valor vazio
    ConOut(TCSrvMap("SA1", "X"), TCSrvMap("SA1", ""), TCCheckUp(), TCMaxMap(0), Len(TCGetIO()))  // expect: .T. .T. .T. Nil 0
    ConOut(TCSqlReplay(4), TCSqlReplay(2), TCSqlReplay(4), TCSqlReplay(3), TCSqlReplay(4), TCSqlReplay(8))  // expect: .F. .T. .T. .T. .F. .F.
    ConOut(TCSPExec("P"), TCSQLError(), TCSPExist("P"), TCRefresh("T"), TCCommit(1), TCSetField("T", "QTY", "N", 19, 2))  // expect: Nil TCSPExec - stored procedures not supported on SQLite .F. Nil Nil Nil
    TCQuit()
Return
