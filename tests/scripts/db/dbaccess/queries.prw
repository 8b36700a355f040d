// Queries into arrays with bound arguments, inserts, structure, table
// changes, unique indexes and plans on the active connection's database.
// args: run {file} --db-path {tmp}/t.db
// env: XDG_RUNTIME_DIR={tmp}
User Function Main()
    Local a := {}, s := {}, p := {}, cQuoted := "it's ""quoted"" -- ; 'x'"
    ConOut(TCSqlToArr("SELECT 1", a), TCSqlError())                          // expect: -1 TCSqlToArr - no connection
    ConOut(Len(TCGenQry(, , "   ")), TCSqlError())                           // expect: 0 TCSqlToArr - no connection
    ConOut(Len(TCGenQry(, , "SELECT 1 AS A")), TCSqlError())                 // expect: 0 TCGenQry - no connection
    TCLink()
    ConOut(TCSqlToArr("CREATE TABLE T (ID INTEGER, name TEXT)", a, , , s), Len(a), Len(s))  // expect: 0 0 0

    // Inserts; the rows before a bad one stay.
    ConOut(TCDBInsert("T", "ID,NAME", {{1, "x"}}))                           // expect: 0
    ConOut(TCSqlToArr("SELECT * FROM T", a, , , s), a[1][1], a[1][2], s[1][1], s[2][1], s[2][2], s[2][3])  // expect: 0 1 x ID name C 0
    ConOut(TCDBInsert("T", "ID,NAME", {{2, "y"}, "z"}), TCSqlError())        // expect: -1 TCDBInsert - Unexpected Element Type ( Row 2 )
    ConOut(TCDBInsert("T", "ID,NAME", {{3, "y", 0}}), TCSqlError())          // expect: -1 TCDBInsert - Number of columns does not match field list ( Row 1 )
    ConOut(TCDBInsert("T", "ID,,NAME", {{1, "a"}}), TCSqlError())            // expect: -1 TCDBInsert - Invalid Field List
    ConOut(TCDBInsert("T", "", {}), TCSqlError())                            // expect: -1 TCDBInsert - Invalid Empty Field List
    ConOut(TCDBInsert("T", "ID", {}), TCSqlError())                          // expect: -1 TCDBInsert - Invalid Empty Data Array
    ConOut(Len(TCGenQry(, , "SELECT ID FROM T")))                            // expect: 2

    // Bound arguments: a text with quotes round-trips unchanged.
    ConOut(TCDBInsert("T", "ID,NAME", {{9, cQuoted}}))                       // expect: 0
    a := TCGenQry2(, , "SELECT name FROM T WHERE ID = ?", {9})
    ConOut(a[1][1] == cQuoted, TCSqlToArr("SELECT ID FROM T WHERE name = ?", a, {cQuoted}), a[1][1])  // expect: .T. 0 9
    ConOut(TCGenQry2(, , "SELECT ? AS V", {.T.})[1][1], "[" + TCGenQry2(, , "SELECT ? AS V", {Nil})[1][1] + "]")  // expect: 1 []
    ConOut(TCGenQry2(, , "SELECT ? || ?", {2.5, CToD("01/02/2024")})[1][1])  // expect: 2.501/02/2024
    ConOut(Len(TCGenQry(, , "SELEC nothing")), TCSqlError())                 // expect: 0 near "SELEC": syntax error

    // Structure, changes and existence.
    TCSqlToArr("CREATE TABLE P (ID INTEGER NOT NULL, QTY NUMERIC(12,2), NOTE TEXT)", a)
    s := TCStruct("p")
    ConOut(Len(s), s[1][1], s[1][2], s[1][3], s[1][6], s[2][2], s[2][4], s[2][5], s[2][6], s[3][3])  // expect: 3 ID INTEGER .F. N NUMERIC(12,2) 12 2 N .T.
    ConOut(Len(TCStruct("NO SUCH")), Len(TCStruct("NO_SUCH")))              // expect: 0 0
    ConOut(TCAlter("P", {{"ID", "N", 10, 0}, {"NOTE", "C", 10, 0}}, {{"ID", "N", 10, 0}, {"AMT", "N", 8, 3}, {"OK", "L", 1, 0}}))  // expect: .T.
    s := TCStruct("P")
    ConOut(Len(s), s[2][1], s[2][2], s[3][1], s[3][2])                       // expect: 4 QTY NUMERIC(12,2) AMT NUMERIC(8,3)
    ConOut(TCAlter("P", {}, {{"BAD NAME", "C", 1, 0}}), TCSqlError(), Len(TCStruct("P")))  // expect: .F. TCAlter: invalid column name: BAD NAME 4
    ConOut(TCAlter("P X", {}, {}), TCSqlError())                             // expect: .F. TCAlter: invalid table name: P X

    ConOut(TCUnique("T", "ID+NAME"), TCUnique("T", "ID+NAME"), TCCanOpen("T", "T_UNQ"))  // expect: 0 0 .T.
    // An index answers only for the table it belongs to.
    ConOut(TCCanOpen("P", "T_UNQ"), TCCanOpen("t"), TCCanOpen("NONE"), TCObject("t_unq"))  // expect: .F. .T. .F. .T.
    ConOut(TCDBInsert("T", "ID,NAME", {{1, "x"}}), Left(TCSqlError(), 24))  // expect: -1 UNIQUE constraint failed
    ConOut(TCUnique("T"), TCUnique("T"), TCCanOpen("T", "T_UNQ"))            // expect: 0 0 .F.
    ConOut(TCUnique("T", "ID;DROP"), TCSqlError())                           // expect: -1 TCUnique: invalid column: ID;DROP

    // Plans: one statement only.
    ConOut(TCSqlPlan("SELECT * FROM T", p), Len(p), p[1][4][1], Len(p[2]) > 0)  // expect: 0 2 detail .T.
    ConOut(TCSqlPlan("SELECT 1; DROP TABLE T", p), TCSqlError(), TCCanOpen("T"))  // expect: -1 TCSqlPlan: only one statement can be planned .T.
    ConOut(TCSqlPlan("SELECT ';' FROM T -- ; x", p))                         // expect: 0

    ConOut(TCDelFile("T"), TCDelFile("T"), TCSqlError())                     // expect: .T. .F. TCDelFile: object not found: T
    ConOut(TCDelFile("a-b"), TCSqlError())                                   // expect: .F. TCDelFile: invalid name
    TCQuit()
Return
