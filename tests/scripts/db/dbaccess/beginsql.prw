// Embedded SQL end to end: the block's values arrive as quoted literals,
// run on a DBAccess connection and, through DBSQLEXEC, as a work area.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    Local cCod := "002", nMin := -1, dFrom := CToD("01/02/2024"), cQry, cArea, a := {}
    TCLink()
    TCSqlToArr("CREATE TABLE SA1 (A1_FILIAL TEXT, A1_COD TEXT, A1_NOME TEXT, A1_QTD NUMERIC(6), A1_DT TEXT, D_E_L_E_T_ TEXT)", a)
    TCDBInsert("SA1", "A1_FILIAL,A1_COD,A1_NOME,A1_QTD,A1_DT,D_E_L_E_T_", ;
               {{xFilial("SA1"), "001", "Ana", 0, "20240101", " "}, ;
                {xFilial("SA1"), "002", "O'Brien", 5, "20240301", " "}, ;
                {xFilial("SA1"), "003", "Gone", 7, "20240301", "*"}})

    BeginSql alias cQry
        SELECT A1_NOME, A1_QTD
        FROM %table:SA1% SA1
        WHERE A1_FILIAL = %xfilial:SA1%
          AND A1_COD = %exp:cCod%
          AND A1_QTD > %exp:nMin%
          AND A1_DT >= %exp:dFrom%
          AND %notdel%
    EndSql
    ConOut("A1_COD = '002'" $ cQry, "> (-1)" $ cQry, ">= '20240201'" $ cQry)  // expect: .T. .T. .T.
    a := TCGenQry(, , cQry)
    ConOut(Len(a), a[1][1], a[1][2])                                         // expect: 1 O'Brien 5

    // The same text as a work area of the main database.
    TCSqlExec("CREATE TABLE SA1 (A1_FILIAL TEXT, A1_COD TEXT, A1_NOME TEXT, A1_QTD NUMERIC(6), A1_DT TEXT, D_E_L_E_T_ TEXT)")
    TCSqlExec("INSERT INTO SA1 VALUES ('" + xFilial("SA1") + "', '002', 'Main', 9, '20250101', ' ')")
    BeginSql alias cArea
        SELECT A1_NOME FROM SA1 WHERE A1_COD = %exp:cCod% AND %notdel%
    EndSql
    ConOut(DbSqlExec("QRY", cArea), Alias(), QRY->A1_NOME, RecCount())      // expect: .T. QRY Main 1
    TCQuit()
Return
