// A query written with the program's comments at the ends of its lines,
// and a "//" inside one of its texts, that the program then copies into a
// work table built from the query area's own structure, as reports do.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aStru, nI, cAlias := "QRY"
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}, {"A1_SITE", "C", 30, 0}, ;
                     {"A1_LC", "N", 12, 2}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_SITE, A1_LC) VALUES ('000001', 'ANA', 'http://ana', 1500), " + ;
              "('000002', 'BRUNO', '', 250.5), ('000003', 'CARLOS', 'http://carlos', 0)")

    BeginSql Alias cAlias
        SELECT A1_COD, A1_NOME,      // code and name
               A1_LC, COUNT(*) AS QTD // the limit, and a count of no declared type
          FROM %table:SA1% SA1
         WHERE A1_SITE LIKE 'http://%'  // the sites' scheme stays in the text
           AND %notdel%
         GROUP BY A1_COD, A1_NOME, A1_LC
         ORDER BY A1_COD
    EndSql

    aStru := (cAlias)->(DbStruct())
    ConOut(Len(aStru), (cAlias)->(FCount()))               // expect: 4 4
    For nI := 1 To Len(aStru)
        ConOut(aStru[nI][1], aStru[nI][2], aStru[nI][3], aStru[nI][4])
    Next
    // expect: A1_COD C 20 0
    // expect: A1_NOME C 20 0
    // expect: A1_LC N 15 0
    // expect: QTD N 15 0
    TCSetField(cAlias, "A1_LC", "N", 12, 2)
    ConOut(QRY->(DbStruct())[3][2], QRY->(DbStruct())[3][3], QRY->(DbStruct())[3][4])  // expect: N 12 2

    DbCreate("TRB", aStru)
    While !QRY->(Eof())
        RecLock("TRB", .T.)
        For nI := 1 To Len(aStru)
            TRB->(FieldPut(FieldPos(aStru[nI][1]), QRY->(FieldGet(nI))))
        Next
        MsUnlock()
        QRY->(DbSkip())
    EndDo
    DbSelectArea("TRB")
    DbGoTop()
    While !Eof()
        ConOut(TRB->A1_COD, TRB->A1_NOME, TRB->A1_LC, TRB->QTD)
        DbSkip()
    EndDo
    // expect: 000001 ANA 1500 1
    // expect: 000003 CARLOS 0 1
Return
