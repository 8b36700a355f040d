// Selecting a table that does not exist ends the run; TRY does not catch it.
// args: run {file} --db-path {tmp}/t.db
// expect runtime error: table NOPE not found: no such table: NOPE
User Function Main()
    Try
        DbSelectArea("nope")
    Catch oErr
        ConOut("caught")
    EndTry
    ConOut("not reached")
Return
