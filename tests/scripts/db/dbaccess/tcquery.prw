// The TCQUERY command of platform sources, defined by the program over
// DBSQLEXEC: the query's rows become a work area of the main database.
// args: run {file} --db-path {tmp}/t.db
#xcommand TCQUERY <q> NEW ALIAS <a> => DbSqlExec(<a>, <q>)
User Function Main()
    Local cSql
    TCSqlExec("CREATE TABLE SB1 (B1_COD TEXT, B1_DESC TEXT, B1_PRV NUMERIC(8,2))")
    TCSqlExec("INSERT INTO SB1 VALUES ('P1', 'Parafuso', 1.5), ('P2', 'Porca', 0.25), ('P3', 'Arruela', 3)")
    cSql := "SELECT B1_COD, B1_DESC FROM SB1 WHERE B1_PRV < " + __SqlLiteral(2) + " ORDER BY B1_COD"
    TCQUERY cSql NEW ALIAS "QRY"
    ConOut(Alias(), RecCount())                                              // expect: QRY 2
    While !QRY->(Eof())
        ConOut(QRY->B1_COD, QRY->B1_DESC)                                    // expect: P1 Parafuso
        QRY->(DbSkip())                                                      // expect: P2 Porca
    End
Return
