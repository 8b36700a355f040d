// RECLOCK works on the area its alias names: on the empty SB1 there is no
// record to lock, even while SA1, current, stands on one.
// args: run {file} --db-path {tmp}/t.db
// expect: SA1 1 .F.
// expect runtime error: RecLock: no current record
User Function Main()
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}})
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    DbAppend()
    DbCommit()
    ConOut(Alias(), RecNo(), Eof())
    RecLock("SB1")
    ConOut("not reached")
Return
