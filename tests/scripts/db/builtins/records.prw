// Appending and updating records through the work-area built-ins. Every
// change is checked after the table is loaded again from the database, so
// only what was written back counts.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nTotal := 0
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}, {"A1_SALDO", "N", 12, 2}})
    ConOut(Alias(), RecCount(), Eof())                       // expect: SA1 0 .T.

    // RecLock with its append flag inserts a record and locks it.
    ConOut(RecLock("SA1", .T.), RecCount(), RecNo())         // expect: .T. 1 1
    SA1->A1_COD := "000001"
    SA1->A1_NOME := "ALFA"
    SA1->A1_SALDO := 10.5
    MsUnlock()

    // DbAppend, assignments and DbCommit write the new record.
    DbAppend()
    SA1->A1_COD := "000002"
    SA1->A1_NOME := "BETA"
    SA1->A1_SALDO := 20
    DbCommit()

    RecLock("SA1", .T.)
    SA1->A1_COD := "000003"
    SA1->A1_NOME := "GAMA"
    MsUnlock()

    DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    ConOut(RecCount(), RecNo(), SA1->A1_COD, SA1->A1_NOME, SA1->A1_SALDO)  // expect: 3 1 000001 ALFA 10.5

    // The usual walk over a table.
    DbGoTop()
    While !Eof()
        ConOut(RecNo(), SA1->A1_COD, SA1->A1_NOME)
        nTotal += SA1->A1_SALDO
        DbSkip()
    EndDo
    // expect: 1 000001 ALFA
    // expect: 2 000002 BETA
    // expect: 3 000003 GAMA
    ConOut(nTotal, Eof(), RecNo())                           // expect: 30.5 .T. 4

    // Update in place under a record lock; without one nothing is written.
    DbGoTop()
    DbSkip()
    RecLock("SA1", .F.)
    SA1->A1_NOME := "BETA 2"
    MsUnlock()
    DbSkip()
    SA1->A1_NOME := "LOST"
    DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    DbSkip()
    ConOut(SA1->A1_NOME)                                     // expect: BETA 2
    DbSkip()
    ConOut(SA1->A1_NOME)                                     // expect: GAMA

    // Moves: stops at both ends; counts are cut toward zero.
    DbGoBottom()
    ConOut(RecNo(), Bof(), Eof())                            // expect: 3 .F. .F.
    DbSkip(100)
    ConOut(RecNo(), Eof())                                   // expect: 4 .T.
    DbSkip(-10)
    ConOut(RecNo(), Bof())                                   // expect: 1 .T.
    DbSkip(2.9)
    ConOut(RecNo())                                          // expect: 3
    DbSkip(-1.5)
    ConOut(RecNo())                                          // expect: 2
    DbSkip(Nil)
    ConOut(RecNo())                                          // expect: 2
    DbSkip()
    ConOut(RecNo())                                          // expect: 3
Return
