// Stock movements: each appends a movement while it updates the product's
// balance, both records locked at once and each unlocked through its own
// area, inside BEGIN TRANSACTION. A movement that fails halfway leaves
// nothing behind, and its error reaches the caller's handler; a BREAK
// leaves the block the same way. The locks taken inside are kept until the
// block ends, as a background job finds.
// args: run {file} --db-path {tmp}/stock.db
// env: ZELVO_LOCK_TIMEOUT=0.2
User Function Main()
    Local oErr
    DbCreate("SD3", {{"D3_COD", "C", 6, 0}, {"D3_QUANT", "N", 12, 2}})
    DbCreate("SB2", {{"B2_COD", "C", 6, 0}, {"B2_QATU", "N", 12, 2}})
    OrdCreate("SB2", "SB21", "B2_COD")
    RecLock("SB2", .T.)
    SB2->B2_COD := "P1"
    SB2->B2_QATU := 10
    MsUnlock()

    ConOut(Move("P1", 3, .T.), Stock())                         // expect: job SD3 .F. SB2 .F.
    // expect: .T. 13 1
    StartJob("U_PROBE", "ENV", .T.)                             // expect: job SD3 .T. SB2 .T.

    Try
        Move("P9", 1, .F.)
    Catch oErr
        ConOut("caught", oErr:Description, Stock())             // expect: caught no balance for P9 13 1
    EndTry

    Begin Sequence
        Begin Transaction
            Move("P1", 5, .F.)
            Break
        End Transaction
        ConOut("not reached")
    Recover
        ConOut("recovered", Stock())                            // expect: recovered 13 1
    End Sequence

    // Nested blocks join the outer one, committed at its end.
    Begin Transaction
        Move("P1", 1, .F.)
        Move("P1", 1, .F.)
    End Transaction
    ConOut(Stock())                                             // expect: 15 3
Return

Static Function Move(cCod, nQuant, lProbe)
    Begin Transaction
        RecLock("SD3", .T.)
        SD3->D3_COD := cCod
        SD3->D3_QUANT := nQuant
        If !SB2->(DbSeek(cCod))
            UserException("no balance for " + cCod)
        EndIf
        RecLock("SB2", .F.)
        SB2->B2_QATU += nQuant
        SD3->(MsUnlock())
        SB2->(MsUnlock())
        If lProbe
            StartJob("U_PROBE", "ENV", .T.)
        EndIf
    End Transaction
Return .T.

// The balance of P1 and the number of movements, as stored.
Static Function Stock()
Return TCSqlQuery("SELECT B2_QATU FROM SB2 WHERE B2_COD = 'P1'")[1]:B2_QATU + " " + ;
       TCSqlQuery("SELECT COUNT(*) AS N FROM SD3")[1]:N

// Tries each table's lock in the job's own engine.
User Function Probe()
    Local lSD3, lSB2
    DbSelectArea("SD3")
    lSD3 := FLock()
    DbUnlock()
    DbSelectArea("SB2")
    lSB2 := FLock()
    DbUnlock()
    ConOut("job", "SD3", lSD3, "SB2", lSB2)
Return
