// A report filters its invoices by a cut-off date typed with a two-digit
// year: the year reads in the century window that starts at 1950 (00-49 the
// 2000s, 50-99 the 1900s) until SET EPOCH moves it; the date keeps its
// four-digit year.
User Function Corte()
    Local dCorte := CToD("25/01/02")
    Local aNotas := {{"000101", CToD("10/01/2002")}, {"000102", CToD("03/02/2002")}, {"000103", CToD("15/03/99")}}
    Local nI
    ConOut(DToC(dCorte), DToS(dCorte))
    For nI := 1 To Len(aNotas)
        If aNotas[nI][2] >= dCorte
            ConOut("Nota " + aNotas[nI][1] + " de " + DToC(aNotas[nI][2]))
        EndIf
    Next
    ConOut(DToS(CToD("31/12/49")), DToS(CToD("01/01/50")), DToS(CToD("15/08/99")), DToS(CToD("29/02/00")))
    SET EPOCH TO 1980
    ConOut(DToS(CToD("31/12/79")), DToS(CToD("01/01/80")), DToS(CToD("25/01/02")))
    // Each run keeps its own window: a job starts with the default one.
    StartJob("U_CorteJob", GetEnvServer(), .T.)
    ConOut("main", DToS(CToD("25/01/79")))
    SET EPOCH TO 1900
    ConOut(DToS(CToD("25/01/02")), DToS(CToD("25/01/2002")))
    // SET answers the window's start before; a value that is no year leaves it.
    ConOut(Set("EPOCH", 1950), Set("EPOCH", "x"), Set("EPOCH"), DToS(CToD("25/01/02")))
    ConOut(Empty(CToD("31/01/2")), Empty(CToD("31/01/202")), Empty(CToD("29/02/01")))
Return

User Function CorteJob()
    ConOut("job", DToS(CToD("25/01/79")))
Return
// expect: 25/01/2002 20020125
// expect: Nota 000102 de 03/02/2002
// expect: 20491231 19500101 19990815 20000229
// expect: 20791231 19800101 20020125
// expect: job 19790125
// expect: main 20790125
// expect: 19020125 20020125
// expect: 1900 1950 1950 20020125
// expect: .T. .T. .T.
