// Table, field and record information: FCOUNT and FIELD see the program's
// fields only, DBINFO and the widths follow the declared column types.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local i
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}, {"A1_SALDO", "N", 12, 2}})
    RecLock("SA1", .T.)
    SA1->A1_COD := "000001"
    MsUnlock()

    ConOut(FCount())                                                    // expect: 3
    For i := 1 To FCount()
        ConOut(i, Field(i), FieldPos(Field(i)), DbFieldInfo(1, i), DbFieldInfo(2, i), DbFieldInfo(3, i), DbFieldInfo(4, i))
    Next
    // expect: 1 A1_COD 1 A1_COD C 20 0
    // expect: 2 A1_NOME 2 A1_NOME C 20 0
    // expect: 3 A1_SALDO 3 A1_SALDO N 15 0
    ConOut("[" + Field(0) + "]", "[" + Field(4) + "]", "[" + Field() + "]")  // expect: [] [] []
    ConOut(DbFieldInfo(1, 0), DbFieldInfo(5, 1), DbFieldInfo(1), DbFieldInfo(1, 4))  // expect: Nil Nil Nil Nil

    // Widths: hidden columns count in the full width only.
    ConOut(DbInfo(3), DbInfo(7), DbRecordInfo(3), Header(), RecSize())  // expect: 90 90 90 55 56
    ConOut(DbInfo(), DbInfo(0), DbInfo(37), DbInfo(-1), DbInfo(5))      // expect: Nil Nil Nil Nil Nil
    ConOut(DbInfo(1), DbInfo(2.9), DbInfo(36), DbInfo(9), DbInfo(10))   // expect: .T. .T. .T. .dbf SA1
    ConOut(DbInfo(26), DbInfo(27), DbInfo(29), DbInfo(30))              // expect: .F. .F. .F. 5
    ConOut(DbInfo(4) == DToS(Date()), Len(DbInfo(4)))                   // expect: .T. 8
    ConOut(DbRecordInfo(1), DbRecordInfo(5), DbRecordInfo(2), LastRec()) // expect: .F. .F. Nil 1

    // DBINFO(33) upper-cases the alias as selected.
    DbSelectArea("sa1")
    ConOut(Alias(), DbInfo(33), DbInfo(10))                             // expect: sa1 SA1 SA1

    // Active fields narrow FCOUNT, DBGETACTFLD and DBSTRUCT.
    ConOut(DbGetActFld())                                               // expect: *
    DbSetActFld("a1_cod, A1_NOME", .F.)
    ConOut(DbGetActFld(), FCount(), Len(DbStruct()))                    // expect: R_E_C_N_O_,D_E_L_E_T_,A1_SALDO 1 1
    DbSetActFld("A1_COD,A1_NOME", .T.)
    ConOut(FCount())                                                    // expect: 3
    DbSetActFld("*", .F.)
    ConOut("[" + DbGetActFld() + "]", FCount(), Len(DbStruct()))        // expect: [] 0 0
    DbSetActFld("", .F.)
    ConOut("[" + DbGetActFld() + "]")                                   // expect: []

    // An alias over a table of another name reads that table.
    DbUseArea(.T., "TOPCONN", "SA1", "CLI")
    ConOut(Alias(), DbInfo(33), DbInfo(10), FCount(), Field(2), RddName())  // expect: CLI CLI SA1 3 A1_NOME TOPCONN

    // A table whose only columns are hidden ones has no width of its own.
    TCSqlExec("CREATE TABLE ONLYHID (R_E_C_N_O_ INTEGER PRIMARY KEY, D_E_L_E_T_ TEXT)")
    DbUseArea(.T., "", "ONLYHID", "")
    ConOut(FCount(), Header(), RecSize(), DbInfo(30), "[" + Field(1) + "]")  // expect: 0 0 0 2 []
Return
