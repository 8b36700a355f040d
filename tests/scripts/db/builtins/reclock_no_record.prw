// RECLOCK on an empty table has no record to lock; the alias argument
// selects nothing.
// args: run {file} --db-path {tmp}/t.db
// expect: 0 .T.
// expect runtime error: RecLock: no current record
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    ConOut(RecCount(), Eof())
    RecLock("SB1")
    ConOut("not reached")
Return
