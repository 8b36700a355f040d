// Customers loaded by an integration's raw INSERTs, which name only some
// columns, then listed, filtered and ordered by an ordinary routine: every
// column left out reads as its field's empty value (blank text, 0, the
// empty date; a logical field made by DBCREATE reads 0), through alias->,
// FieldGet, a filter's block and an order's key, so AllTrim, "+" and the
// comparisons work on them.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nCount := 0, cPassed := ""
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}, {"A1_LC", "N", 12, 2}, {"A1_ULTCOM", "D", 8, 0}, ;
                     {"A1_MSBLQL", "L", 1, 0}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_LC) VALUES ('000001', 'mercado central', 500)")
    TCSqlExec("INSERT INTO SA1 (A1_COD) VALUES ('000002')")
    DbSelectArea("SA1")
    DbGoTop()
    While !Eof()
        ConOut(AllTrim(SA1->A1_COD) + "|" + AllTrim(SA1->A1_NOME) + "|", SA1->A1_LC + 10, Empty(SA1->A1_ULTCOM), ;
               DToS(SA1->A1_ULTCOM) == Space(8), SA1->A1_MSBLQL == 0, SA1->A1_NOME == "", FieldGet(3), ValType(FieldGet(2)))
        DbSkip()
    EndDo
    // expect: 000001|mercado central| 510 .T. .T. .T. .F. 500 C
    // expect: 000002|| 10 .T. .T. .T. .T. 0 C

    DbSetFilter({|| Empty(SA1->A1_NOME) .And. SA1->A1_LC < 100}, "Empty(A1_NOME) .And. A1_LC < 100")
    DbGoTop()
    While !Eof()
        nCount++
        cPassed += SA1->A1_COD
        DbSkip()
    EndDo
    ConOut(nCount, cPassed)                                              // expect: 1 000002
    DbClearFilter()

    // A key the program computes (UPPER) and one SQL computes.
    OrdCreate("SA1", "SA1NOME", "UPPER(A1_NOME)+A1_COD")
    DbGoTop()
    ConOut(SA1->A1_COD, DbSeek("MERCADO"), SA1->A1_COD, DbSeek("000002"), SA1->A1_COD)  // expect: 000002 .T. 000001 .T. 000002
    OrdCreate("SA1", "SA1LC", "A1_LC")
    ConOut(DbSeek(0), SA1->A1_COD, DbSeek(500), SA1->A1_COD)            // expect: .T. 000002 .T. 000001
Return
