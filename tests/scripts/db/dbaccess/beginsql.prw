// Embedded SQL end to end: the block's values arrive as quoted literals and
// the finished query opens as the work area its alias names, a variable's
// value or a quoted name; the variable keeps its value.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cCod := "002", nMin := -1, dFrom := CToD("01/02/2024"), cQry := "QRY"
    TCSqlExec("CREATE TABLE SA1 (A1_FILIAL TEXT, A1_COD TEXT, A1_NOME TEXT, A1_QTD NUMERIC(6), A1_DT TEXT, D_E_L_E_T_ TEXT)")
    TCSqlExec("INSERT INTO SA1 VALUES ('" + xFilial("SA1") + "', '001', 'Ana', 0, '20240101', ' ')")
    TCSqlExec("INSERT INTO SA1 VALUES ('" + xFilial("SA1") + "', '002', 'O''Brien', 5, '20240301', ' ')")
    TCSqlExec("INSERT INTO SA1 VALUES ('" + xFilial("SA1") + "', '002', 'Early', 5, '20240101', ' ')")
    TCSqlExec("INSERT INTO SA1 VALUES ('" + xFilial("SA1") + "', '002', 'Below', -3, '20240301', ' ')")
    TCSqlExec("INSERT INTO SA1 VALUES ('" + xFilial("SA1") + "', '002', 'Gone', 7, '20240301', '*')")

    BeginSql alias cQry
        SELECT A1_NOME, A1_QTD
        FROM %table:SA1% SA1
        WHERE A1_FILIAL = %xfilial:SA1%
          AND A1_COD = %exp:cCod%
          AND A1_QTD > %exp:nMin%
          AND A1_DT >= %exp:dFrom%
          AND %notdel%
    EndSql
    ConOut(cQry, Alias(), QRY->A1_NOME, QRY->A1_QTD, RecCount())            // expect: QRY QRY O'Brien 5 1

    // Columns as stored until TCSetField makes them a number with its
    // decimals, a logical or a date; a day the month lacks is no date.
    BeginSql Alias "TRB"
        SELECT COUNT(*) AS N, '12.345' AS PRECO, 'T' AS ATIVO, 0 AS BLOQ, '        ' AS DTENT, '20240230' AS DTBAD
          FROM SA1 WHERE %notdel%
    EndSql
    ConOut(Alias(), TRB->N, ValType(TRB->PRECO), ValType(TRB->DTENT), QRY->A1_NOME)   // expect: TRB 4 C C O'Brien
    TCSetField("TRB", "PRECO", "N", 12, 2)
    TCSetField("TRB", "ATIVO", "L")
    TCSetField("TRB", "BLOQ", "L")
    TCSetField("TRB", "DTENT", "D")
    TCSetField("TRB", "DTBAD", "D")
    ConOut(TRB->PRECO, TRB->ATIVO, TRB->BLOQ, ValType(TRB->DTENT), Empty(TRB->DTENT), "[" + DToS(TRB->DTENT) + "]")  // expect: 12.35 .T. .F. D .T. [        ]
    ConOut(ValType(TRB->DTBAD), Empty(TRB->DTBAD))                              // expect: D .T.
Return
