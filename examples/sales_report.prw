// Lists the orders of one period with a subtotal per customer.
//
// Check it: morlac check examples/sales_report.prw
// It queries the order tables of an ERP database (SC5, SC6) and takes its
// alias from the platform's framework (GetNextAlias), so it compiles here but
// does not run.
User Function SalesRep(dFrom, dTo)
    Local cAlias   := GetNextAlias()
    Local cLastCli := ""
    Local nSubTot  := 0
    Local nTotal   := 0
    Local aLines   := {}

    Default dFrom := FirstDay(Date())
    Default dTo   := Date()

    BeginSql Alias cAlias
        SELECT C5_CLIENTE, C5_NUM, C5_EMISSAO, C6_VALOR
          FROM %table:SC5% SC5
         WHERE C5_FILIAL = %xfilial:SC5%
           AND C5_EMISSAO BETWEEN %exp:DToS(dFrom)% AND %exp:DToS(dTo)%
           AND SC5.%notDel%
         ORDER BY C5_CLIENTE, C5_NUM
    EndSql

    DbSelectArea("SC5")
    SC5->(DbSetOrder(1))
    SC5->(DbGoTop())
    While SC5->(!Eof())
        If !Empty(cLastCli) .And. SC5->C5_CLIENTE != cLastCli
            AAdd(aLines, PadR(cLastCli, 10) + Transform(nSubTot, "@E 9,999,999.99"))
            nTotal  += nSubTot
            nSubTot := 0
        EndIf
        cLastCli := SC5->C5_CLIENTE
        nSubTot  += SC5->C6_VALOR
        SC5->(DbSkip())
    EndDo
    (cAlias)->(DbCloseArea())

    Do Case
    Case Len(aLines) == 0
        ConOut("No orders in the period")
    Otherwise
        AEval(aLines, {|cLine| ConOut(cLine) })
        ConOut("Total: " + Transform(nTotal, "@E 9,999,999.99"))
    EndCase
Return nTotal
