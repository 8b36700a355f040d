// The current alias, field access by position, USED/SELECT, branch codes,
// raw SQL on the work areas' database and the fixed answers.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aRows
    ConOut("[" + Alias() + "]", "[" + GetArea()[1] + "]", Used(), Select())   // expect: [] [] .F. 0
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}})
    AddCustomer("000001", "ALFA")
    AddCustomer("000002", "BETA")

    DbSelectArea("sa1")
    DbGoTop()
    ConOut(Alias(), GetArea()[1], Used(), Select(), Select("SA1"), Select("sb1"))  // expect: sa1 sa1 .T. 1 1 0

    // Positions count the program's fields; hidden columns have none.
    ConOut(FieldPos("a1_nome"), FieldPos("A1_COD"), FieldPos("R_E_C_N_O_"), FieldPos("XX"))  // expect: 2 1 0 0
    ConOut(FieldGet(1), FieldGet(2), FieldGet(0), FieldGet(3))             // expect: 000001 ALFA Nil Nil
    ConOut(FieldPut(2, "NOVO"), SA1->A1_NOME, FieldGet(2))                 // expect: NOVO NOVO NOVO
    ConOut(FieldPut(9, "X"), FieldName(1), "[" + FieldName(3) + "]")      // expect: Nil A1_COD []
    // The table read afresh has not got the unlocked change.
    DbSkip()
    DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    ConOut(RecNo(), SA1->A1_NOME)                                          // expect: 1 ALFA
    RecLock("SA1", .F.)
    FieldPut(FieldPos("A1_NOME"), "GRAVADO")
    MsUnlock()
    DbSelectArea("SA1")
    ConOut(FieldGet(FieldPos("A1_NOME")))                                  // expect: GRAVADO

    // Closing the area writes its locked record back; it is then no more in use.
    RecLock("SA1", .F.)
    SA1->A1_NOME := "FECHADO"
    ConOut(DbCloseArea(), "[" + Alias() + "]", Select("SA1"), Used())     // expect: Nil [] 0 .F.

    // Plain answers.
    ConOut(DbSetOrder(1), DbSetFilter(), DbClearFilter())                  // expect: Nil Nil Nil
    ConOut(RetSqlName("sa1"), RetSqlName(), "[" + XFilial("SA1") + "]")    // expect: SA1 NIL []
    ConOut(DbNickIndexKey() == "", DbReindex(), OrdDescend(), FieldBlock("A1_COD"), FieldWBlock("A1_COD", 1))  // expect: .T. Nil Nil Nil Nil

    // Branch codes: empty without an active branch; with one, six
    // characters cut to the table's sharing level.
    ConOut("[" + FWxFilial("SA1") + "]")                                   // expect: []
    ConOut(RpcSetEnv("01"), "[" + FWxFilial("SA1") + "]")                  // expect: .F. []
    ConOut(RpcSetEnv("010203"), FWxFilial("SA1"), XFilial("SA1"))          // expect: .T. 010203 010203
    ConOut(TCSqlExec("CREATE TABLE X2_FILIAL_COMPART (TABELA TEXT, NIVEL TEXT)"))  // expect: 0
    TCSqlExec("INSERT INTO X2_FILIAL_COMPART VALUES ('SA1', ' 4 '), ('SB1', 'abc'), ('SC5', '0'), ('SD1', '9')")
    ConOut("[" + FWxFilial("sa1") + "]", FWxFilial("SB1"), "[" + FWxFilial("SC5") + "]", FWxFilial("SD1"), FWxFilial("SE1"))  // expect: [0102  ] 010203 [      ] 010203 010203

    // Raw SQL: rows come back as JsonObject with text members.
    aRows := TCSqlQuery("select 1 as n, NULL as m, 2.5 as c, 'x' as Name")
    ConOut(Len(aRows), aRows[1]:N, "[" + aRows[1]:M + "]", aRows[1]:C, aRows[1]:NAME, ValType(aRows[1]:N))  // expect: 1 1 [] 2.5 x C
    ConOut(Len(TCSqlQuery("SELECT A1_COD FROM SA1 WHERE A1_COD = 'none'")))  // expect: 0
    aRows := TCSqlQuery("SELECT A1_COD, A1_NOME FROM SA1 ORDER BY A1_COD DESC")
    ConOut(Len(aRows), aRows[1]:A1_COD, aRows[2]:A1_NOME)                   // expect: 2 000002 FECHADO
Return

Static Function AddCustomer(cCod, cNome)
    RecLock("SA1", .T.)
    SA1->A1_COD := cCod
    SA1->A1_NOME := cNome
    MsUnlock()
Return
