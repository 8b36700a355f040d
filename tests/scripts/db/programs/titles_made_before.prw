// A titles table made before blank literals found empty fields (the first
// run, the setup line, declares it as DBCREATE used to, with an index of
// the program's own and an order of the work area): the second run's
// opening of the database gives its text and date columns the comparison
// without trailing blanks, rows untouched, and the queries of an open
// titles report find what they mean; both indexes still serve.
// setup: run {file} --db-path {tmp}/t.db
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cSql
    If Len(TCSqlQuery("SELECT name FROM sqlite_master WHERE name = 'SE1'")) == 0
        FirstRun()
        Return
    EndIf
    cSql := TCSqlQuery("SELECT sql FROM sqlite_master WHERE name = 'SE1'")[1]:SQL
    ConOut(cSql)
    // expect: CREATE TABLE "SE1" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' ' COLLATE RTRIM, "E1_FILIAL" TEXT COLLATE RTRIM, "E1_NUM" TEXT COLLATE RTRIM, "E1_BAIXA" DATE TEXT COLLATE RTRIM, "E1_SALDO" REAL)
    ConOut(Count("E1_BAIXA = ' '"), Count("E1_BAIXA <> ' '"), Count("D_E_L_E_T_ = ''"), ;
           TCSqlQuery("PRAGMA integrity_check")[1]:INTEGRITY_CHECK)       // expect: 1 1 2 ok
    ConOut(TCSqlQuery("EXPLAIN QUERY PLAN SELECT E1_NUM FROM SE1 WHERE E1_FILIAL = ' ' AND E1_BAIXA = ' '")[1]:DETAIL)
    // expect: SEARCH SE1 USING INDEX SE1_ABERTO (E1_FILIAL=? AND E1_BAIXA=?)
    DbSelectArea("SE1")
    OrdCreate("SE1", "SE1NUM", "E1_FILIAL+E1_NUM")
    ConOut(DbSeek("002"), SE1->E1_SALDO, DToS(SE1->E1_BAIXA), Len(SE1->E1_FILIAL))  // expect: .T. 0 20240110 0
Return

Static Function Count(cWhere)
Return Val(TCSqlQuery("SELECT COUNT(*) N FROM SE1 WHERE " + cWhere)[1]:N)

Static Function FirstRun()
    TCSqlExec('CREATE TABLE "SE1" (R_E_C_N_O_ INTEGER PRIMARY KEY AUTOINCREMENT, D_E_L_E_T_ TEXT DEFAULT ' + "' '" + ;
              ', "E1_FILIAL" TEXT, "E1_NUM" TEXT, "E1_BAIXA" DATE TEXT, "E1_SALDO" REAL)')
    TCSqlExec("CREATE INDEX SE1_ABERTO ON SE1 (E1_FILIAL, E1_BAIXA)")
    DbSelectArea("SE1")
    AddTitle("001", "", 100)
    AddTitle("002", "20240110", 0)
    OrdCreate("SE1", "SE1NUM", "E1_FILIAL+E1_NUM")
    ConOut(Count("E1_BAIXA = ' '"), Count("D_E_L_E_T_ = ''"))
Return

Static Function AddTitle(cNum, cBaixa, nSaldo)
    RecLock("SE1", .T.)
    SE1->E1_FILIAL := xFilial("SE1")
    SE1->E1_NUM := cNum
    SE1->E1_BAIXA := SToD(cBaixa)
    SE1->E1_SALDO := nSaldo
    MsUnlock()
Return
