// Open and paid titles found with blank literals, as receivables reports
// find them: an empty field holds what was assigned ("" here, blanks
// where a program padded it), and SQL compares texts and dates without
// their trailing blanks, so = ' ', <> ' ', = '' and IN (' ') find the
// empty ones. Groups and DISTINCT take blank-padded and empty texts as one,
// an SQL order puts them together, LIKE and LENGTH see the stored text,
// and an index over the columns still serves the blank-literal query. The
// work area's own key order and seeks still compare the stored texts.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    SetUp()
    // One open title (001) and one paid (002): 1 1 1 2.
    ConOut(Count("E1_BAIXA = ' '"), Count("E1_BAIXA <> ' '"), Count("E1_PORTADO = ' '"), Count("D_E_L_E_T_ = ''"))
    // expect: 1 1 1 2
    AddTitle("003", "", Space(3), 75)      // open, its bank blank-padded
    ConOut(Count("E1_BAIXA = '        '"), Count("E1_PORTADO IN (' ', '237')"), Count("E1_PORTADO = ''"))
    // expect: 2 2 2
    ConOut(Rows("SELECT E1_PORTADO, COUNT(*) N FROM SE1 WHERE D_E_L_E_T_ = ' ' GROUP BY E1_PORTADO ORDER BY E1_PORTADO", ;
                {"E1_PORTADO", "N"}))
    // expect: [2][341 1]
    ConOut(Len(TCSqlQuery("SELECT DISTINCT E1_PORTADO FROM SE1")), Count("E1_PORTADO LIKE ' %'"))  // expect: 2 1
    ConOut(Rows("SELECT E1_NUM, LENGTH(E1_PORTADO) L FROM SE1 ORDER BY E1_PORTADO DESC, E1_NUM", {"E1_NUM", "L"}))
    // expect: [002 3][001 0][003 3]
    ConOut(Report())
    // expect: 001 100,00 003 75,00 open 2 paid 1

    // The program's own index serves the blank-literal query.
    TCSqlExec("CREATE INDEX SE1_ABERTO ON SE1 (E1_FILIAL, E1_BAIXA)")
    ConOut(TCSqlQuery("EXPLAIN QUERY PLAN SELECT E1_NUM FROM SE1 WHERE E1_FILIAL = ' ' AND E1_BAIXA = ' '")[1]:DETAIL)
    // expect: SEARCH SE1 USING INDEX SE1_ABERTO (E1_FILIAL=? AND E1_BAIXA=?)

    // An order of the work area keeps the stored texts apart: "" before
    // three blanks, and a seek of three blanks finds only those.
    DbSelectArea("SE1")
    OrdCreate("SE1", "SE1PORT", "E1_PORTADO")
    DbGoTop()
    ConOut(SE1->E1_NUM, Len(SE1->E1_PORTADO), DbSeek(Space(3)), SE1->E1_NUM, DbSeek(" "), SE1->E1_NUM)
    // expect: 001 0 .T. 003 .T. 003
Return

// How many live titles a condition finds.
Static Function Count(cWhere)
Return Val(TCSqlQuery("SELECT COUNT(*) N FROM SE1 WHERE " + cWhere)[1]:N)

// Every row of a query as [value value ...], each value trimmed.
Static Function Rows(cSql, aColumns)
    Local aRows := TCSqlQuery(cSql), cOut := "", nI, nJ, cRow
    For nI := 1 To Len(aRows)
        cRow := ""
        For nJ := 1 To Len(aColumns)
            cRow += " " + AllTrim(aRows[nI][aColumns[nJ]])
        Next
        cOut += "[" + AllTrim(cRow) + "]"
    Next
Return cOut

// The open titles with their balances, and the counts, from embedded SQL.
Static Function Report()
    Local cOut := "", nOpen := 0, nPaid := 0
    BeginSql Alias "TRB"
        SELECT E1_NUM, E1_SALDO
          FROM %table:SE1% SE1
         WHERE E1_FILIAL = %xfilial:SE1%
           AND E1_BAIXA = ' '
           AND SE1.%notDel%
         ORDER BY E1_NUM
    EndSql
    While !TRB->(Eof())
        cOut += TRB->E1_NUM + " " + AllTrim(Transform(TRB->E1_SALDO, "@E 999,999.99")) + " "
        nOpen++
        TRB->(DbSkip())
    EndDo
    TRB->(DbCloseArea())
    BeginSql Alias "TRB"
        SELECT COUNT(*) QTD FROM %table:SE1% SE1 WHERE E1_BAIXA <> '        ' AND D_E_L_E_T_ = ''
    EndSql
    nPaid := TRB->QTD
    TRB->(DbCloseArea())
Return cOut + "open " + cValToChar(nOpen) + " paid " + cValToChar(nPaid)

Static Function SetUp()
    DbCreate("SE1", {{"E1_FILIAL", "C", 2, 0}, {"E1_NUM", "C", 9, 0}, {"E1_PORTADO", "C", 3, 0}, ;
                     {"E1_BAIXA", "D", 8, 0}, {"E1_SALDO", "N", 12, 2}})
    AddTitle("001", "", "", 100)
    AddTitle("002", "20240110", "341", 0)
Return

Static Function AddTitle(cNum, cBaixa, cBanco, nSaldo)
    RecLock("SE1", .T.)
    SE1->E1_FILIAL := xFilial("SE1")
    SE1->E1_NUM := cNum
    SE1->E1_PORTADO := cBanco
    SE1->E1_BAIXA := SToD(cBaixa)
    SE1->E1_SALDO := nSaldo
    SE1->(MsUnlock())
Return
