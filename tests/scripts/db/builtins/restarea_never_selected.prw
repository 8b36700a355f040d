// RESTAREA(GETAREA()) before any selection selects the empty name.
// args: run {file} --db-path {tmp}/t.db
// expect runtime error: invalid table name: ""
User Function Main()
    RestArea(GetArea())
    ConOut("not reached")
Return
