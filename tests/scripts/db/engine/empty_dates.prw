// A date field with no day in it reads as the empty date, whether the
// record was appended without one, stored blank or inserted by SQL without
// the column; the empty date is written back as no day.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local aRows
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_ENTREG", "D", 8, 0}})
    DbSelectArea("SC5")
    RecLock("SC5", .T.)
    SC5->C5_NUM := "000001"
    MsUnlock()
    TCSqlExec("INSERT INTO SC5 (C5_NUM, C5_ENTREG) VALUES ('000002', '        ')")
    TCSqlExec("INSERT INTO SC5 (C5_NUM) VALUES ('000003')")
    TCSqlExec("INSERT INTO SC5 (C5_NUM, C5_ENTREG) VALUES ('000004', '20240229')")
    DbSelectArea("SC5")
    DbGoTop()
    While !Eof()
        ConOut(C5_NUM, ValType(C5_ENTREG), Empty(C5_ENTREG), "[" + DToS(C5_ENTREG) + "]", C5_ENTREG == CToD(""))
        DbSkip()
    EndDo
    // expect: 000001 D .T. [        ] .T.
    // expect: 000002 D .T. [        ] .T.
    // expect: 000003 D .T. [        ] .T.
    // expect: 000004 D .F. [20240229] .F.
    DbGoBottom()
    RecLock("SC5", .F.)
    SC5->C5_ENTREG := CToD("")
    MsUnlock()
    aRows := TCSqlQuery("SELECT C5_ENTREG FROM SC5 WHERE C5_NUM = '000004'")
    ConOut("[" + aRows[1]:C5_ENTREG + "]")                                   // expect: []
Return
