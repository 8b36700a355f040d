// A report of the latest stock movements first, as reports list them: the
// table made and filled by SQL in the same run (a load from another
// system), selected, and walked from its last record back to its first
// until BOF. The selection stands on the first record, so a lock right
// after it works; a move back past the first record stays on it with BOF
// until the next move; a table without records is at both ends.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SD3", {{"D3_COD", "C", 6, 0}, {"D3_QUANT", "N", 10, 2}, {"D3_EMISSAO", "D", 8, 0}})
    TCSqlExec("INSERT INTO SD3 (D_E_L_E_T_, D3_COD, D3_QUANT, D3_EMISSAO) VALUES " + ;
              "(' ', 'P1', 10, '20240102'), (' ', 'P2', 5, '20240103'), ('*', 'P3', 7, '20240104'), " + ;
              "(' ', 'P4', 2, '20240105')")
    DbSelectArea("SD3")
    ConOut(RecNo(), Eof(), SD3->D3_COD)                      // expect: 1 .F. P1
    If RecLock("SD3", .F.)
        SD3->D3_QUANT := SD3->D3_QUANT + 1
        MsUnlock()
    EndIf
    Latest(10)
    // expect: 05/01/2024 P4 2
    // expect: 03/01/2024 P2 5
    // expect: 02/01/2024 P1 11
    // expect: 3 lines, first record 1 .T.
    DbSkip()
    ConOut(RecNo(), Bof())                                  // expect: 2 .F.
    DbSkip(-5)
    ConOut(RecNo(), Bof(), Eof())                           // expect: 1 .T. .F.
    DbCreate("SZ9", {{"Z9_COD", "C", 6, 0}})
    DbGoTop()
    ConOut(Bof(), Eof())                                    // expect: .T. .T.
    DbSkip(-1)
    ConOut(Bof(), Eof())                                    // expect: .T. .T.
Return

// One page of the report, newest first.
Static Function Latest(nMaxLines)
    Local nLines := 0
    DbSelectArea("SD3")
    DbGoBottom()
    While !Bof() .And. nLines < nMaxLines
        ConOut(DToC(SD3->D3_EMISSAO), SD3->D3_COD, SD3->D3_QUANT)
        nLines++
        DbSkip(-1)
    EndDo
    ConOut(nLines, "lines, first record", RecNo(), Bof())
Return
