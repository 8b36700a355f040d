// Work-area benchmark: 100,000 appends, a full selection, a DBSKIP pass over
// every record, a keyed order and 10,000 DBSEEKs, a DBSKIP pass in that
// order, and an order of a numeric field with 10,000 DBSEEKs of numbers.
// Prints one line per phase ("phase seconds") and a checksum;
// bench/db/run.py times it against the sqlite3 C API doing the same work
// (sqlite_floor.cpp).
User Function Main()
    Local nRecords := 100000, nSeeks := 10000
    Local i, t, nSum := 0, nFound := 0, nKeySum := 0, nNumFound := 0
    DbCreate("BENCH", {{"B_KEY", "C", 10, 0}, {"B_VAL", "N", 10, 0}})
    t := Seconds()
    For i := 1 To nRecords
        DbAppend()
        BENCH->B_KEY := StrZero(Mod(i * 7919, 100003), 10)
        BENCH->B_VAL := i
        DbCommit()
    Next
    ConOut("append", Seconds() - t)
    t := Seconds()
    DbSelectArea("BENCH")
    ConOut("select", Seconds() - t)
    t := Seconds()
    DbGoTop()
    While !Eof()
        nSum += BENCH->B_VAL
        DbSkip()
    End
    ConOut("skip", Seconds() - t)
    t := Seconds()
    OrdCreate("BENCH", "BKEY", "B_KEY")
    For i := 1 To nSeeks
        If DbSeek(StrZero(Mod(i * 10 * 7919, 100003), 10))
            nFound++
        EndIf
    Next
    ConOut("seek", Seconds() - t)
    t := Seconds()
    DbGoTop()
    While !Eof()
        nKeySum += BENCH->B_VAL
        DbSkip()
    End
    ConOut("keywalk", Seconds() - t)
    t := Seconds()
    OrdCreate("BENCH", "BVAL", "B_VAL")
    For i := 1 To nSeeks
        If DbSeek(Mod(i * 7919, nRecords) + 1)
            nNumFound++
        EndIf
    Next
    ConOut("numseek", Seconds() - t)
    ConOut("checksum", nSum, nFound, nKeySum, nNumFound)
Return
