// A filter set with DBSETFILTER governs the walk over its table: GoTop,
// DBSKIP, GoBottom and DBSEEK pass over the records it rejects, until
// DBCLEARFILTER or DBCLEARALLFILTER drop it.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_TIPO", "C", 2, 0}})
    AddProduct("000001", "MP")
    AddProduct("000002", "PA")
    AddProduct("000003", "MP")
    AddProduct("000004", "PA")
    AddProduct("000005", "MP")
    DbSelectArea("SB1")
    ConOut("[" + DbFilter() + "]", DbFilterCB(), "[" + DbInfo(28) + "]")    // expect: [] Nil []

    ConOut(DbSetFilter({|| SB1->B1_TIPO == "PA"}, 'B1_TIPO == "PA"'))        // expect: Nil
    ConOut(DbFilter(), ValType(DbFilterCB()), DbInfo(28))                   // expect: B1_TIPO == "PA" B B1_TIPO == "PA"
    Walk()
    // expect: 000002 2
    // expect: 000004 4
    DbGoBottom()
    ConOut(RecNo())                                                          // expect: 4
    ConOut(DbSeek("000003"), DbSeek("000004"), RecNo())                      // expect: .F. .T. 4

    // A table read afresh keeps its filter.
    DbUseArea(.T., "TOPCONN", "SB1", "SB1")
    ConOut(SB1->B1_COD)                                                      // expect: 000002

    ConOut(DbClearFilter(), "[" + DbFilter() + "]", DbFilterCB())            // expect: Nil [] Nil
    DbGoTop()
    ConOut(SB1->B1_COD)                                                      // expect: 000001

    DbSetFilter({|| SB1->B1_COD >= "000004"}, "B1_COD >= '000004'")
    Walk()
    // expect: 000004 4
    // expect: 000005 5
    ConOut(DbClearAllFilter(), "[" + DbFilter() + "]")                       // expect: Nil []
    DbGoTop()
    ConOut(SB1->B1_COD, LastRec())                                           // expect: 000001 5

    // Without a code block nothing is set.
    ConOut(DbSetFilter(Nil, "B1_TIPO == 'PA'"), "[" + DbFilter() + "]")       // expect: Nil []
Return

Static Function Walk()
    DbGoTop()
    While !Eof()
        ConOut(SB1->B1_COD, RecNo())
        DbSkip()
    EndDo
Return

Static Function AddProduct(cCod, cTipo)
    RecLock("SB1", .T.)
    SB1->B1_COD := cCod
    SB1->B1_TIPO := cTipo
    MsUnlock()
Return
