// A clean-up routine that walks the receivables and removes the paid ones
// with its own SQL while it walks: each DbSkip goes on from where the
// removed record stood, in natural order and in an order by due date, and
// a step back from a removed record lands on the one before it.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nI
    DbCreate("SE1", {{"E1_NUM", "C", 9, 0}, {"E1_VENCREA", "D", 8, 0}, {"E1_SALDO", "N", 12, 2}})
    For nI := 1 To 8
        TCSqlExec("INSERT INTO SE1 (E1_NUM, E1_VENCREA, E1_SALDO) VALUES (?, ?, ?)", ;
                  {StrZero(nI, 9), DToS(SToD("20240110") - nI), If(nI % 3 == 0, 0, nI * 10)})
    Next
    DbSelectArea("SE1")
    ConOut(Purge("DELETE FROM SE1 WHERE R_E_C_N_O_ = ?"))       // expect: 8 walked, 6 left: 1 2 4 5 7 8

    OrdCreate("SE1", "SE1VENC", "DTOS(E1_VENCREA)")
    TCSqlExec("UPDATE SE1 SET E1_SALDO = 0 WHERE E1_NUM IN ('000000002', '000000007')")
    ConOut(Purge("UPDATE SE1 SET D_E_L_E_T_ = '*' WHERE R_E_C_N_O_ = ?"))  // expect: 6 walked, 4 left: 8 5 4 1

    // A step back from a removed record, by due date and in natural order.
    DbGoTo(5)
    TCSqlExec("DELETE FROM SE1 WHERE R_E_C_N_O_ = 5")
    DbSkip(-1)
    ConOut(RecNo(), Bof(), Eof())                                 // expect: 8 .F. .F.
    TCSqlExec("DELETE FROM SE1 WHERE R_E_C_N_O_ = 8")
    DbSkip(-1)
    ConOut(RecNo(), Bof())                                        // expect: 4 .T.
    DbClearIndex()
    TCSqlExec("DELETE FROM SE1 WHERE R_E_C_N_O_ = 4")
    DbSkip(-1)
    ConOut(RecNo(), Bof())                                        // expect: 1 .F.
    TCSqlExec("DELETE FROM SE1 WHERE R_E_C_N_O_ = 1")
    DbSkip()
    ConOut(Eof(), LastRec())                                      // expect: .T. 2
Return

// Walks SE1 from the top, running cSql for each record whose balance is 0.
Static Function Purge(cSql)
    Local nWalked := 0, cLeft := ""
    DbGoTop()
    While !Eof()
        nWalked++
        If SE1->E1_SALDO == 0
            TCSqlExec(cSql, {RecNo()})
        EndIf
        DbSkip()
    EndDo
    DbGoTop()
    While !Eof()
        cLeft += " " + cValToChar(RecNo())
        DbSkip()
    EndDo
Return cValToChar(nWalked) + " walked, " + cValToChar(Len(StrTokArr(cLeft, " "))) + " left:" + cLeft
