// A dated query written as reports write them: the block's COLUMN lines
// make the due date a date, the amount a number with its cents and the paid
// flag a logical on the opened area, and the "//" lines are the program's
// comments, not SQL. A title due today compares equal to Date(); a due date
// typed as an impossible day reads as the empty date.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cAlias := "QSE1", dHoje := Date(), nTotal := 0

    DbCreate("SE1", {{"E1_NUM", "C", 6, 0}, {"E1_VENCTO", "C", 8, 0}, {"E1_VALOR", "N", 12, 3}, {"E1_PAGO", "C", 1, 0}})
    AddTitle("000001", DToS(dHoje - 10), 100.125, "T")
    AddTitle("000002", DToS(dHoje), 50.5, "F")
    AddTitle("000003", "20240230", 20.004, "F")
    AddTitle("000004", DToS(dHoje + 30), 79.995, "F")

    BeginSql Alias cAlias
        // titles of the period, by due date
        Column E1_VENCTO As Date
        Column E1_VALOR As Numeric(12,2)
        column e1_pago as logical
        SELECT E1_NUM, E1_VENCTO, E1_VALOR, E1_PAGO
          FROM %table:SE1% SE1
        // every title, paid ones included
         WHERE %notDel%
         ORDER BY E1_NUM
    EndSql
    While !(cAlias)->(Eof())
        ConOut((cAlias)->E1_NUM, Situacao((cAlias)->E1_VENCTO, dHoje), (cAlias)->E1_VALOR, (cAlias)->E1_PAGO)
        nTotal += (cAlias)->E1_VALOR
        (cAlias)->(DbSkip())
    EndDo
    // expect: 000001 VENCIDO 100.13 .T.
    // expect: 000002 HOJE 50.5 .F.
    // expect: 000003 SEM DATA 20 .F.
    // expect: 000004 A VENCER 80 .F.
    ConOut("Total", nTotal)                                                     // expect: Total 250.63
    (cAlias)->(DbCloseArea())
Return

Static Function Situacao(dVenc, dHoje)
    If ValType(dVenc) != "D"
        Return "NAO E DATA"
    ElseIf Empty(dVenc)
        Return "SEM DATA"
    ElseIf dVenc < Date()
        Return "VENCIDO"
    ElseIf dVenc == dHoje
        Return "HOJE"
    EndIf
Return "A VENCER"

Static Function AddTitle(cNum, cVencto, nValor, cPago)
    RecLock("SE1", .T.)
    SE1->E1_NUM := cNum
    SE1->E1_VENCTO := cVencto
    SE1->E1_VALOR := nValor
    SE1->E1_PAGO := cPago
    SE1->(MsUnlock())
Return
