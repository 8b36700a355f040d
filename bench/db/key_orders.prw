// The order of branch and printed price (bench/db/key_orders.py) on the
// products table of bench/db/scale_setup.prw. With MODE=create, ORDCREATE
// of the order, timed; with MODE=first, the first seek of a program that
// opens an order the database already holds (ORDCREATE, then DbSeek);
// with MODE=open, the ORDCREATE alone (the first seek's instructions are
// those of MODE=first less these). KEY names the order's key, SEEK the key
// sought. Prints "phase milliseconds found" lines.
User Function Main()
    Local cKey := GetEnv("KEY"), cMode := GetEnv("MODE"), t, t2, lFound
    DbSelectArea("SB1")
    t := Seconds()
    OrdCreate("SB1", "SB1BENCH", cKey)
    If cMode == "create"
        ConOut("create", Str((Seconds() - t) * 1000, 12, 3), 0)
    ElseIf cMode == "first"
        t2 := Seconds()
        lFound := DbSeek(GetEnv("SEEK"))
        ConOut("first", Str((Seconds() - t) * 1000, 12, 3), If(lFound, 1, 0))
        ConOut("seek1", Str((Seconds() - t2) * 1000, 12, 3), If(lFound, 1, 0))
    EndIf
Return
