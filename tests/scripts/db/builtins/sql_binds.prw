// args: run {file} --db-path {tmp}/t.db
// TCSQLEXEC and TCSQLQUERY take their values as bound arguments: a value is
// data, never SQL.
User Function Main()
    Local aRows
    TCSqlExec("CREATE TABLE people (name TEXT, age INTEGER)")
    TCSqlExec("INSERT INTO people VALUES (?, ?)", {"O'Brien", 41})
    TCSqlExec("INSERT INTO people VALUES (?, ?)", {"Ana", 30})
    aRows := TCSqlQuery("SELECT name, age FROM people WHERE name = ?", {"O'Brien"})
    ConOut(Len(aRows), aRows[1]:NAME, aRows[1]:AGE)
    aRows := TCSqlQuery("SELECT name FROM people WHERE name = ?", {"x' OR '1'='1"})
    ConOut(Len(aRows))
    aRows := TCSqlQuery("SELECT COUNT(*) AS n FROM people")
    ConOut(aRows[1]:N)
Return
// expect: 1 O'Brien 41
// expect: 0
// expect: 2
