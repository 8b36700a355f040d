// DBSQLEXEC turns a query into the work area's table with typed columns,
// runs other statements as they are, and never replaces a table it did not
// make; DBSQLPLAN and DBTBLCOPY work on the same database.
// args: run {file} --db-path {tmp}/t.db
// expect: .T. Q 2
// expect: B N 7 C 2.5
// expect: A N 3 C 1.5
// expect: .T. .F. .F. 2
// expect: .T. Q 1
// expect: .T. .T.
// expect: .T. 2
User Function Main()
    Local aPlan := {}
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_QTD", "N", 6, 0}, {"B1_PRC", "N", 8, 2}})
    DbSqlExec("", "INSERT INTO SB1 (B1_COD, B1_QTD, B1_PRC) VALUES ('A', 3, 1.5), ('B', 7, 2.5)")
    ConOut(DbSqlExec("q", "  select B1_COD AS COD, B1_QTD AS QTD, B1_PRC AS PRC from SB1 order by B1_QTD desc"), ;
           Alias(), RecCount())
    While !Eof()
        ConOut(Q->COD, ValType(Q->QTD), Q->QTD, ValType(Q->COD), Q->PRC)
        DbSkip()
    End
    // Statements that are no query; a table the program made is never dropped.
    ConOut(DbSqlExec("", "UPDATE SB1 SET B1_QTD = B1_QTD + 1"), DbSqlExec("SB1", "SELECT 1 AS X"), ;
           DbSqlExec("Q", "SELECT nope FROM nowhere"), RecCount())
    ConOut(DbSqlExec("Q", "SELECT COD FROM Q WHERE QTD = 7"), Alias(), RecCount())
    ConOut(DbSqlPlan("SELECT * FROM SB1 WHERE R_E_C_N_O_ = 1", Nil, aPlan), aPlan[1][4] == "detail")
    DbCreate("SB2", {{"B1_COD", "C", 6, 0}})
    ConOut(DbTblCopy("SB1", "SB2"), Len(TCSqlQuery("SELECT * FROM SB2")))
Return
