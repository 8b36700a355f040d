// The scale benchmark's work on the products table (bench/db/scale.py):
// open + DbGoTop, DbGoTo, a walk of 100,000 records, a RecLock update, an
// append, DbSeek, DbSeek of a number in an order of a numeric field, a
// walk of 100,000 records in the order by branch and code, and two queries
// with a blank literal (D_E_L_E_T_ = ''): one product's price looked up by
// embedded SQL, and a walk of up to 100,000 rows of a query's area, each
// written as application code writes it. Records, codes and prices come
// from a Lehmer generator the runner repeats for the sqlite3 shell and the
// C API. Prints "phase milliseconds count" lines and a checksum.
Static nSeed := 12345

User Function Main()
    Local nRows := Val(GetEnv("ROWS")), nOpens := Val(GetEnv("OPENS"))
    Local nGoTos := 10000, nSeeks := 10000, nUpdates := 1000, nAppends := 1000, nWalk := 100000
    Local i, t, nSum := 0, nFound := 0, nLeft, nNumFound := 0, cCod, nBlankFound := 0, nRows2 := 0

    // Two seconds at most: an engine that reads the whole table as it opens
    // it would take minutes.
    t := Seconds()
    For i := 1 To nOpens
        DbSelectArea("SB1")
        DbGoTop()
        nSum += Len(SB1->B1_COD)
        DbCloseArea()
        If Seconds() - t > 2
            Exit
        EndIf
    Next
    Phase("open", t, Min(i, nOpens))
    DbSelectArea("SB1")

    t := Seconds()
    For i := 1 To nGoTos
        DbGoTo(NextRecord(nRows))
        nSum += Len(SB1->B1_DESC)
    Next
    Phase("goto", t, nGoTos)

    // In natural order, from the first record; a table shorter than the
    // walk is walked again from its top.
    nLeft := nWalk
    t := Seconds()
    While nLeft > 0
        DbGoTop()
        While !Eof() .And. nLeft > 0
            nSum += SB1->B1_PRV1
            nLeft--
            DbSkip()
        EndDo
    EndDo
    Phase("walk", t, nWalk)

    t := Seconds()
    For i := 1 To nUpdates
        DbGoTo(NextRecord(nRows))
        If RecLock("SB1", .F.)
            SB1->B1_PRV1 := i + 0.25
            MsUnlock()
        EndIf
    Next
    Phase("update", t, nUpdates)

    t := Seconds()
    For i := 1 To nAppends
        If RecLock("SB1", .T.)
            SB1->B1_FILIAL := "02"
            SB1->B1_COD := "N" + StrZero(i, 8)
            SB1->B1_PRV1 := i
            MsUnlock()
        EndIf
    Next
    Phase("append", t, nAppends)

    // The order the setup made: its index is in the database already.
    OrdCreate("SB1", "SB11", "B1_FILIAL+B1_COD")
    t := Seconds()
    For i := 1 To nSeeks
        If DbSeek("01" + NextCode(nRows))
            nFound++
        EndIf
    Next
    Phase("seek", t, nSeeks)

    // An order of the price, a numeric field (its index made untimed), and
    // the prices sought as numbers: the setup's are 0.5 to 999.5.
    OrdCreate("SB1", "SB1PRV", "B1_PRV1")
    t := Seconds()
    For i := 1 To nSeeks
        If DbSeek(Mod(NextRandom(), 1000) + 0.5)
            nNumFound++
        EndIf
    Next
    Phase("numseek", t, nSeeks)

    // In the order by branch and code, from its first record; a table
    // shorter than the walk is walked again from its top.
    OrdCreate("SB1", "SB11", "B1_FILIAL+B1_COD")
    nLeft := nWalk
    t := Seconds()
    While nLeft > 0
        DbGoTop()
        While !Eof() .And. nLeft > 0
            nSum += SB1->B1_PRV1
            nLeft--
            DbSkip()
        EndDo
    EndDo
    Phase("keywalk", t, nWalk)

    // Queries with a blank literal, as reports write them. The look-up
    // goes through an index of branch, code and deletion mark (made
    // untimed, as a database of the platform has one).
    TCSqlExec("CREATE INDEX IF NOT EXISTS SB1_COD ON SB1 (B1_FILIAL, B1_COD, D_E_L_E_T_)")
    t := Seconds()
    For i := 1 To nSeeks
        cCod := NextCode(nRows)
        BeginSql Alias "QRY"
            SELECT B1_PRV1 FROM %table:SB1% SB1
             WHERE B1_FILIAL = '01' AND B1_COD = %exp:cCod% AND D_E_L_E_T_ = ''
        EndSql
        If !QRY->(Eof())
            nBlankFound++
            nSum += QRY->B1_PRV1
        EndIf
        QRY->(DbCloseArea())
    Next
    Phase("blankseek", t, nSeeks)

    // The live products of the first branch, a query's area walked as far
    // as the walk goes.
    t := Seconds()
    BeginSql Alias "QRY"
        SELECT B1_COD, B1_PRV1 FROM %table:SB1% SB1 WHERE B1_FILIAL = '01' AND D_E_L_E_T_ = ''
    EndSql
    While !QRY->(Eof()) .And. nRows2 < nWalk
        nSum += QRY->B1_PRV1
        nRows2++
        QRY->(DbSkip())
    EndDo
    QRY->(DbCloseArea())
    Phase("blankwalk", t, Max(nRows2, 1))
    ConOut("checksum", nFound, nNumFound, nBlankFound, nRows2)
Return

// "phase milliseconds count"
Static Function Phase(cName, t, nCount)
    ConOut(cName, Str((Seconds() - t) * 1000, 12, 3), nCount)
Return

Static Function NextRandom()
    nSeed := Mod(nSeed * 48271, 2147483647)
Return nSeed

Static Function NextRecord(nRows)
Return Mod(NextRandom(), nRows) + 1

// The code of a record the setup made: its place in the scattered order.
Static Function NextCode(nRows)
Return "P" + StrZero(Mod(NextRecord(nRows) * 7919, nRows), 8)
