// A duplicate check over the customer file: SA1 is walked in its natural
// order while a second alias of the same table, SA1B, opened by DbUseArea
// with an order by tax number, seeks each customer's tax number. Each alias
// is an area of its own: its number, record, found flag, order and locks.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nWalked := 0, cDup := "", cCgc
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}, {"A1_CGC", "C", 14, 0}, {"A1_OBS", "C", 20, 0}})
    AddCli("000001", "ANA", "111")
    AddCli("000002", "BRUNO", "222")
    AddCli("000003", "ANA MARIA", "111")
    AddCli("000004", "CARLOS", "333")
    DbSelectArea("SA1")
    DbUseArea(.T., "TOPCONN", "SA1", "SA1B", .T., .F.)
    OrdCreate("SA1B", "SA1BCGC", "A1_CGC")
    ConOut(Select("SA1") <> Select("SA1B"), Alias(), IndexOrd())   // expect: .T. SA1B 1

    DbSelectArea("SA1")
    ConOut(IndexOrd(), RecNo())                                      // expect: 0 4
    DbGoTop()
    While !Eof()
        nWalked++
        cCgc := SA1->A1_CGC
        SA1B->(DbSeek(cCgc))
        While SA1B->(!Eof()) .And. SA1B->A1_CGC == cCgc
            If SA1B->(RecNo()) <> SA1->(RecNo())
                cDup += SA1->A1_COD + "=" + SA1B->A1_COD + ";"
            EndIf
            SA1B->(DbSkip())
        EndDo
        DbSkip()
    EndDo
    ConOut(nWalked, cDup)                                           // expect: 4 000001=000003;000003=000001;
    ConOut(SA1->(Found()), SA1B->(Found()), SA1->(Eof()), SA1B->(RecNo()))  // expect: .F. .T. .T. 5

    // Locks of two records of the table, one in each area, each written by
    // its own MsUnlock.
    DbGoTop()
    SA1B->(DbSeek("333"))
    RecLock("SA1", .F.)
    SA1->A1_OBS := "FIRST"
    SA1B->(RecLock("SA1B", .F.))
    SA1B->A1_OBS := "LAST"
    SA1->(MsUnlock())
    ConOut(Stored(1), Stored(4))                                    // expect: FIRST -
    SA1B->(MsUnlock())
    ConOut(Stored(1), Stored(4))                                    // expect: FIRST LAST
    // A record one area writes reads so in the other one standing on it.
    SA1B->(DbGoTop())
    ConOut(SA1->A1_NOME, SA1B->A1_NOME)                             // expect: ANA ANA
    SA1B->(RecLock("SA1B", .F.))
    SA1B->A1_NOME := "ANA PAULA"
    SA1B->(MsUnlock())
    ConOut(SA1->A1_NOME, SA1->(RecNo()))                            // expect: ANA PAULA 1
    SA1B->(DbCloseArea())
    ConOut(Select("SA1B"), SA1->A1_COD, Alias())                    // expect: 0 000001 SA1
Return

Static Function AddCli(cCod, cNome, cCgc)
    RecLock("SA1", .T.)
    SA1->A1_COD := cCod
    SA1->A1_NOME := cNome
    SA1->A1_CGC := cCgc
    MsUnlock()
Return

Static Function Stored(nRecord)
    Local cObs := TCSqlQuery("SELECT A1_OBS FROM SA1 WHERE R_E_C_N_O_ = ?", {nRecord})[1]:A1_OBS
Return If(Empty(cObs), "-", cObs)
