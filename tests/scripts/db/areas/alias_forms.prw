// alias->field and alias->(expr) act on the named work area while another
// one is current, and the current one is as it was afterwards (alias,
// record, position); the writes are read back through SQL.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cAlias := "SA1", cName := "A1_NOME", aRows, oErr, cSeen := ""
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}})
    AddRow("SA1", {"000001", "ANA"})
    AddRow("SA1", {"000002", "BRUNO"})
    AddRow("SA1", {"000003", "CARLOS"})
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_DESC", "C", 20, 0}})
    AddRow("SB1", {"P1", "PARAFUSO"})
    AddRow("SB1", {"P2", "PORCA"})
    DbSelectArea("SB1")
    DbGoTop()
    DbSkip()

    // Reads and seeks in SA1 with SB1 current.
    ConOut(SA1->(DbSeek("000002")), SA1->A1_NOME, SA1->(RecNo()), SA1->(Alias()))  // expect: .T. BRUNO 2 SA1
    ConOut(Alias(), RecNo(), SB1->B1_DESC, B1_COD())                                // expect: SB1 2 PORCA P2
    ConOut(SA1->(Found()), Found(), SB1->(Alias()) + "/" + SA1->(SB1->(Alias()) + Alias()))  // expect: .T. .F. SB1/SB1SA1
    // A computed alias, a macro alias and a macro field.
    ConOut((cAlias)->A1_COD, &cAlias->A1_NOME, SA1->&cName, (cAlias)->(RecNo()))  // expect: 000002 BRUNO BRUNO 2

    // Writes to SA1's record with SB1 current, kept until SA1 unlocks.
    SA1->(RecLock("SA1", .F.))
    SA1->A1_NOME := "BRUNA"
    (cAlias)->(A1_COD) := "000022"
    SA1->A1_NOME += "!"
    SA1->(MsUnlock())
    ConOut(Alias(), RecNo(), SB1->B1_DESC, SA1->A1_NOME)                         // expect: SB1 2 PORCA BRUNA!
    aRows := TCSqlQuery("SELECT A1_COD, A1_NOME FROM SA1 ORDER BY R_E_C_N_O_")
    ConOut(aRows[1]:A1_NOME, aRows[2]:A1_COD, aRows[2]:A1_NOME, aRows[3]:A1_NOME)  // expect: ANA 000022 BRUNA! CARLOS
    aRows := TCSqlQuery("SELECT B1_COD, B1_DESC FROM SB1 ORDER BY R_E_C_N_O_")
    ConOut(aRows[1]:B1_DESC, aRows[2]:B1_DESC)                                   // expect: PARAFUSO PORCA

    // An area left by DBSELECTAREA keeps its position for the alias forms.
    DbSelectArea("SA1")
    DbGoBottom()
    DbSelectArea("SB1")
    ConOut(SA1->A1_NOME, SA1->(RecNo()), RecNo())                               // expect: CARLOS 3 2

    // An error inside the form gives the area back before it is caught.
    DbGoTop()
    DbSkip()
    Try
        SA1->(Boom())
    Catch oErr
        ConOut(oErr:Description, Alias(), RecNo(), SB1->B1_DESC)                 // expect: boom SB1 2 PORCA
    EndTry

    // The current area named by its own alias, as a walk does: reads,
    // a write, and a field it does not have.
    DbGoTop()
    While !Eof()
        cSeen += SB1->B1_COD + Trim(sb1->B1_DESC) + ";"
        DbSkip()
    End
    ConOut(cSeen)                                                                // expect: P1PARAFUSO;P2PORCA;
    DbGoTop()
    RecLock("SB1", .F.)
    SB1->B1_DESC := "ARRUELA"
    MsUnlock()
    Try
        ConOut(SB1->B1_NADA)
    Catch oErr
        ConOut(oErr:Description, Alias(), RecNo(), SB1->B1_DESC)  // expect: field B1_NADA does not exist in alias SB1 SB1 1 ARRUELA
    EndTry

    // An alias DbUseArea opened over a table of another name.
    DbUseArea(.T., "TOPCONN", "SB1", "PRD", .T., .F.)
    DbSelectArea("SA1")
    PRD->(DbSkip())
    ConOut(PRD->B1_COD, PRD->(Alias()), PRD->(RecNo()), Alias())                // expect: P2 PRD 2 SA1

    // A table that does not exist ends the run.
    ConOut(NOPE->X)
Return
// expect runtime error: table NOPE not found: no such table: NOPE

Static Function B1_COD()
Return SB1->B1_COD

Static Function Boom()
    DbSkip()
    UserException("boom")
Return Nil

Static Function AddRow(cTable, aValues)
    DbSelectArea(cTable)
    RecLock(cTable, .T.)
    FieldPut(1, aValues[1])
    FieldPut(2, aValues[2])
    MsUnlock()
Return
