// A value that tries to close its quote and widen the condition finds
// nothing, whether bound, spliced by an embedded SQL block or quoted with
// __SqlLiteral; the table survives a value that tries to drop it, and a
// work area's text that tries to.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    Local cEvil := "x' OR '1'='1", cDrop := "x'; DROP TABLE USR; --", cQry, a := {}
    TCLink()
    TCSqlToArr("CREATE TABLE USR (NAME TEXT, SECRET TEXT)", a)
    TCDBInsert("USR", "NAME,SECRET", {{"ana", "s1"}, {"bia", "s2"}})

    ConOut(Len(TCGenQry2(, , "SELECT SECRET FROM USR WHERE NAME = ?", {cEvil})))   // expect: 0
    ConOut(TCSqlToArr("SELECT SECRET FROM USR WHERE NAME = ?", a, {cEvil}), Len(a)) // expect: 0 0
    ConOut(Len(TCGenQry(, , "SELECT SECRET FROM USR WHERE NAME = " + __SqlLiteral(cDrop))))  // expect: 0
    ConOut(Len(TCGenQry(, , "SELECT 10 -" + __SqlLiteral(-5) + " AS N")), TCGenQry(, , "SELECT 10 -" + __SqlLiteral(-5) + " AS N")[1][1])  // expect: 1 15
    ConOut(TCDBInsert("USR", "NAME,SECRET", {{cDrop, cEvil}}), Len(TCGenQry(, , "SELECT * FROM USR")))  // expect: 0 3

    // The work areas' database, through TCSQLQUERY and an embedded block.
    TCSqlExec("CREATE TABLE USR (NAME TEXT, SECRET TEXT)")
    TCSqlExec("INSERT INTO USR VALUES ('ana', 's1')")
    ConOut(Len(TCSqlQuery("SELECT SECRET FROM USR WHERE NAME = " + __SqlLiteral(cEvil))))  // expect: 0
    cQry := "QRY"
    BeginSql alias cQry
        SELECT SECRET FROM USR WHERE NAME = %exp:cEvil%
    EndSql
    ConOut(RecCount(), Eof())                                                // expect: 0 .T.
    // The text of a work area is one statement that only reads: refused
    // before it runs.
    DbUseArea(.T., "TOPCONN", "SELECT 1 AS X; DROP TABLE USR", "BAD", .F., .T.)
Return
// expect runtime error: only one SELECT statement opens a query's work area
