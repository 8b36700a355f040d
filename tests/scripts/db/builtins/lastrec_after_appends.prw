// LASTREC and RECCOUNT answer the rows the table holds now, whoever added
// them since the selection: raw SQL, a background job's engine, and the
// program's own DBAPPEND after those; deleted records count too.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SZ2", {{"Z2_N", "N", 5, 0}})
    DbSelectArea("SZ2")
    ConOut(LastRec(), RecCount())                   // expect: 0 0
    TCSqlExec("INSERT INTO SZ2 (Z2_N) VALUES (1), (2), (3)")
    ConOut(LastRec(), RecCount())                   // expect: 3 3
    StartJob("U_ADDTWO", "ENV", .T.)
    ConOut(LastRec(), RecCount())                   // expect: 5 5
    DbAppend()
    ConOut(RecNo(), LastRec(), RecCount())          // expect: 6 6 6
    SZ2->Z2_N := 6
    DbCommit()
    DbAppend()
    ConOut(RecNo(), LastRec())                      // expect: 7 7

    // A walk of a new selection counts the rows it reads.
    TCSqlExec("UPDATE SZ2 SET D_E_L_E_T_ = '*' WHERE Z2_N = 2")
    DbSelectArea("SZ2")
    ConOut(LastRec())                               // expect: 7
    While !Eof()
        DbSkip()
    End
    ConOut(RecNo(), LastRec())                      // expect: 8 7
Return

User Function AddTwo()
    DbSelectArea("SZ2")
    DbAppend()
    DbCommit()
    DbAppend()
    DbCommit()
Return
