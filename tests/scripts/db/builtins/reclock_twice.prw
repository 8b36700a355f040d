// A second RECLOCK without MSUNLOCK ends the run.
// args: run {file} --db-path {tmp}/t.db
// expect: .T.
// expect runtime error: RecLock: record already locked
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    ConOut(RecLock("SA1", .T.))
    RecLock("SA1", .F.)
    ConOut("not reached")
Return
