// DBCREATEINDEX indexes the current work area's table in the database that
// holds it, the work areas' own, with every key column checked; a
// connection opened by a job is active for the whole process.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    ConOut(DbCreateIndex("IX1", "ID"), TCSqlError())                         // expect: Nil DBCreateIndex - no connection
    StartJob("U_OPENER", "ENV", .T.)
    ConOut(TCGetConn())                                                      // expect: 1
    ConOut(DbCreateIndex("IX1", "ID"), TCSqlError())                         // expect: Nil DBCreateIndex: no workarea
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_LOJA", "C", 2, 0}})
    DbSelectArea("SA1")
    DbCreateIndex("SA1_IX", "A1_COD+A1_LOJA", , .T.)
    ConOut("[" + TCSqlError() + "]", TCObject("SA1_IX"))                    // expect: [] .F.
    ConOut(TCSqlQuery("SELECT tbl_name FROM sqlite_master WHERE name = 'SA1_IX'")[1]:TBL_NAME)  // expect: SA1
    ConOut(DbCreateIndex("SA1_IX2", "A1_COD+DTOS(A1_LOJA)"), TCSqlError())  // expect: Nil DBCreateIndex: invalid name
    ConOut(DbCreateIndex("SA1_IX2", "A1_COD); DROP TABLE SA1; --"), TCSqlError())  // expect: Nil DBCreateIndex: invalid name
    DbCreateIndex("SA1_IX", "A1_COD")
    ConOut(TCSqlError())                                                     // expect: index SA1_IX already exists
    TCQuit()
Return

User Function Opener()
    TCLink()
Return
