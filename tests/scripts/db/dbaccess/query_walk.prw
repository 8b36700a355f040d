// A query's area as the program moves through it: its rows in the query's
// order, record numbers by place, EOF and BOF at its ends, the whole answer's
// count in the middle of a walk, going back, to the bottom and to a number,
// a filter, two queries walked side by side, an empty answer, and the rows
// answered at the opening after the program waited (its snapshot let go)
// while another engine changed the table.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nSeen := 0, nRec := 0, cFirst := "", cLast := "", cPairs := ""
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}, {"A1_SALDO", "N", 12, 2}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_SALDO) WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL " + ;
              "SELECT i + 1 FROM n WHERE i < 30) SELECT printf('%06d', i), 'CLIENTE ' || i, i * 10 FROM n")

    BeginSql Alias "QRY"
        SELECT A1_COD, A1_SALDO FROM SA1 WHERE A1_SALDO > 50 ORDER BY A1_COD DESC
    EndSql
    ConOut(QRY->A1_COD, QRY->A1_SALDO, QRY->(RecNo()), QRY->(Bof()), QRY->(Eof()))   // expect: 000030 300 1 .F. .F.
    While !QRY->(Eof())
        nSeen++
        nRec := QRY->(RecNo())
        cLast := QRY->A1_COD
        QRY->(DbSkip())
    EndDo
    ConOut(nSeen, nRec, cLast, QRY->(RecNo()), QRY->(Eof()), "[" + QRY->A1_COD + "]")  // expect: 25 25 000006 26 .T. []
    QRY->(DbSkip())
    ConOut(QRY->(Eof()), QRY->(RecNo()))                                     // expect: .T. 26
    QRY->(DbGoTop())
    ConOut(QRY->A1_COD, QRY->(RecNo()), QRY->(Bof()))                       // expect: 000030 1 .F.
    QRY->(DbSkip(2))
    ConOut(QRY->(RecCount()), QRY->(LastRec()), QRY->A1_COD, QRY->(RecNo())) // expect: 25 25 000028 3
    QRY->(DbSkip())
    ConOut(QRY->A1_COD, QRY->(RecNo()))                                     // expect: 000027 4
    QRY->(DbSkip(-1))
    ConOut(QRY->A1_COD, QRY->(RecNo()))                                     // expect: 000028 3
    QRY->(DbSkip(-5))
    ConOut(QRY->A1_COD, QRY->(Bof()), QRY->(RecNo()))                       // expect: 000030 .T. 1
    QRY->(DbGoBottom())
    ConOut(QRY->A1_COD, QRY->(RecNo()))                                     // expect: 000006 25
    QRY->(DbGoTo(10))
    ConOut(QRY->A1_COD, QRY->A1_SALDO)                                       // expect: 000021 210
    QRY->(DbSkip())
    ConOut(QRY->A1_COD)                                                      // expect: 000020
    QRY->(DbSkip(100))
    ConOut(QRY->(Eof()), QRY->(RecNo()))                                     // expect: .T. 26
    QRY->(DbGoTop())
    ConOut(QRY->A1_COD)                                                      // expect: 000030
    QRY->(DbCloseArea())

    // A filter over a query's rows, set after its first row.
    BeginSql Alias "QRY"
        SELECT A1_COD, A1_SALDO FROM SA1 ORDER BY A1_COD
    EndSql
    QRY->(DbSetFilter({|| Val(Right(QRY->A1_COD, 1)) == 5}, "ends in 5"))
    QRY->(DbGoTop())
    cPairs := ""
    While !QRY->(Eof())
        cPairs += QRY->A1_COD + "/" + cValToChar(QRY->(RecNo())) + " "
        QRY->(DbSkip())
    EndDo
    ConOut(AllTrim(cPairs))                                                  // expect: 000005/5 000015/15 000025/25
    QRY->(DbCloseArea())

    // Two queries walked side by side.
    DbUseArea(.T., "TOPCONN", TCGenQry(, , "SELECT A1_COD FROM SA1 WHERE A1_SALDO <= 30 ORDER BY A1_COD"), "QA", .F., .T.)
    DbUseArea(.T., "TOPCONN", TCGenQry(, , "SELECT A1_NOME FROM SA1 WHERE A1_SALDO <= 30 ORDER BY A1_COD DESC"), "QB", .F., .T.)
    cPairs := ""
    While !QA->(Eof()) .And. !QB->(Eof())
        cPairs += Right(QA->A1_COD, 1) + "-" + AllTrim(QB->A1_NOME) + " "
        QA->(DbSkip())
        QB->(DbSkip())
    EndDo
    ConOut(AllTrim(cPairs), QA->(Eof()), QB->(Eof()))                        // expect: 1-CLIENTE 3 2-CLIENTE 2 3-CLIENTE 1 .T. .T.
    QA->(DbCloseArea())
    QB->(DbCloseArea())

    // An empty answer stands at both ends.
    BeginSql Alias "QRY"
        SELECT A1_COD FROM SA1 WHERE A1_SALDO < 0
    EndSql
    ConOut(QRY->(Eof()), QRY->(Bof()), QRY->(RecNo()), QRY->(RecCount()), "[" + QRY->A1_COD + "]")  // expect: .T. .T. 1 0 []
    QRY->(DbCloseArea())

    // Halfway through, the program waits while another engine adds a client
    // and removes one not walked yet: the walk goes on over the rows the
    // query answered when it opened.
    BeginSql Alias "QRY"
        SELECT A1_COD, A1_NOME FROM SA1 ORDER BY A1_COD
    EndSql
    nSeen := 0
    While !QRY->(Eof()) .And. nSeen < 10
        nSeen++
        QRY->(DbSkip())
    EndDo
    StartJob("U_QWCHANGE", GetEnvServer(), .T.)
    Sleep(20)
    cFirst := QRY->A1_COD
    While !QRY->(Eof())
        nSeen++
        cLast := QRY->A1_COD + " " + AllTrim(QRY->A1_NOME)
        QRY->(DbSkip())
    EndDo
    ConOut(cFirst, nSeen, cLast, QRY->(RecCount()))                          // expect: 000011 30 000030 CLIENTE 30 30
    QRY->(DbGoTo(20))
    ConOut(QRY->A1_COD, AllTrim(QRY->A1_NOME))                               // expect: 000020 CLIENTE 20
    QRY->(DbCloseArea())
    // The table itself changed.
    DbSelectArea("SA1")
    nSeen := 0
    While !Eof()
        nSeen++
        DbSkip()
    EndDo
    ConOut(nSeen)                                                            // expect: 30
Return

User Function QWCHANGE()
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_SALDO) VALUES ('000031', 'NOVO', 1)")
    TCSqlExec("DELETE FROM SA1 WHERE A1_COD = '000020'")
    TCSqlExec("UPDATE SA1 SET A1_NOME = 'MUDOU' WHERE A1_COD = '000030'")
Return
