// A receivables report over a query, written as reports are: the titles of
// a period read by an embedded SQL block under the alias a variable holds,
// the due date made a date by TCSetField, walked through the alias with a
// subtotal per customer, each customer's name looked up by a second query
// that DbUseArea opens over TCGenQry and closes again; once closed, an
// alias is no longer in use.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    SetUp()
    DbSelectArea("SA1")
    Report(SToD("20240101"), SToD("20240131"), SToD("20240120"))
    // expect: 000001 MERCADO CENTRAL
    // expect: 001 10/01/2024 100,00 10
    // expect: 002 25/01/2024 50,50 0
    // expect: subtotal 150,50
    // expect: 000002 PADARIA SOL
    // expect: 003 15/01/2024 200,00 5
    // expect: subtotal 200,00
    // expect: total 350,50 3 titles
    ConOut(Alias(), Select("TRB"), Select("QSA1"))                          // expect: SA1 0 0
Return

Static Function Report(dFrom, dTo, dRef)
    Local aArea := GetArea(), cAlias := "TRB", cCli := "", nSub := 0, nTotal := 0, nCount := 0
    If Select(cAlias) > 0
        (cAlias)->(DbCloseArea())
    EndIf
    BeginSql Alias cAlias
        SELECT E1_CLIENTE, E1_NUM, E1_VENCTO, E1_VALOR
          FROM %table:SE1% SE1
         WHERE E1_VENCTO BETWEEN %exp:DToS(dFrom)% AND %exp:DToS(dTo)%
           AND SE1.%notDel%
         ORDER BY E1_CLIENTE, E1_VENCTO
    EndSql
    TCSetField(cAlias, "E1_VENCTO", "D")
    (cAlias)->(DbGoTop())
    While !(cAlias)->(Eof())
        If (cAlias)->E1_CLIENTE != cCli
            If !Empty(cCli)
                ConOut("subtotal", Money(nSub))
            EndIf
            cCli := (cAlias)->E1_CLIENTE
            nSub := 0
            ConOut(cCli, CustomerName(cCli))
        EndIf
        ConOut((cAlias)->E1_NUM, DToC((cAlias)->E1_VENCTO), Money((cAlias)->E1_VALOR), ;
               Max(dRef - (cAlias)->E1_VENCTO, 0))
        nSub += (cAlias)->E1_VALOR
        nTotal += (cAlias)->E1_VALOR
        nCount++
        (cAlias)->(DbSkip())
    EndDo
    ConOut("subtotal", Money(nSub))
    ConOut("total", Money(nTotal), nCount, "titles")
    (cAlias)->(DbCloseArea())
    RestArea(aArea)
Return

Static Function Money(nValue)
Return AllTrim(Transform(nValue, "@E 999,999.99"))

Static Function CustomerName(cCod)
    Local cName := ""
    Local cQuery := "SELECT A1_NOME FROM " + RetSqlName("SA1") + " WHERE A1_COD = '" + cCod + "' AND D_E_L_E_T_ = ' '"
    DbUseArea(.T., "TOPCONN", TCGenQry(,, cQuery), "QSA1", .F., .T.)
    If !QSA1->(Eof())
        cName := AllTrim(QSA1->A1_NOME)
    EndIf
    QSA1->(DbCloseArea())
Return cName

Static Function SetUp()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}})
    DbCreate("SE1", {{"E1_CLIENTE", "C", 6, 0}, {"E1_NUM", "C", 3, 0}, {"E1_VENCTO", "D", 8, 0}, {"E1_VALOR", "N", 12, 2}})
    DbSelectArea("SA1")
    RecLock("SA1", .T.)
    SA1->A1_COD := "000001"
    SA1->A1_NOME := "MERCADO CENTRAL"
    MsUnlock()
    RecLock("SA1", .T.)
    SA1->A1_COD := "000002"
    SA1->A1_NOME := "PADARIA SOL"
    MsUnlock()
    AddTitle("000002", "003", "20240115", 200)
    AddTitle("000001", "002", "20240125", 50.5)
    AddTitle("000001", "001", "20240110", 100)
    AddTitle("000002", "004", "20240220", 80)
    AddTitle("000001", "005", "20240112", 999)
    SE1->(RecLock("SE1", .F.))
    SE1->(DbDelete())
    SE1->(MsUnlock())
Return

Static Function AddTitle(cCli, cNum, cVencto, nValor)
    RecLock("SE1", .T.)
    SE1->E1_CLIENTE := cCli
    SE1->E1_NUM := cNum
    SE1->E1_VENCTO := SToD(cVencto)
    SE1->E1_VALOR := nValor
    SE1->(MsUnlock())
Return
