// Dates read from and written to their text forms. Every reader wants the
// whole text in its form; for CTOD and STOD a text that does not convert
// names no day and gives the empty date, for FW8601TODATE Nil. No setting
// changes a form: DTOC always writes a four-digit year. (Two-digit years:
// two_digit_years.prw.)
User Function Main()
    ConOut(DToC(CToD("31/01/2024")))                 // expect: 31/01/2024
    ConOut(DToS(CToD("31/01/2024")))                 // expect: 20240131
    ConOut(CToD("31/01/2024"))                       // expect: 31/01/2024
    ConOut(DToS(CToD("29/02/2024")))                 // expect: 20240229
    ConOut(DToS(CToD("29/02/2000")))                 // expect: 20000229
    ConOut("[" + DToC(CToD("29/02/2023")) + "]")     // expect: [  /  /    ]
    ConOut("[" + DToC(CToD("29/02/1900")) + "]")     // expect: [  /  /    ]
    ConOut("[" + DToC(CToD("31/02/2024")) + "]")     // expect: [  /  /    ]
    ConOut("[" + DToC(CToD("1/2/2024")) + "]")       // expect: [  /  /    ]
    ConOut("[" + DToC(CToD(" 31/01/2024")) + "]")    // expect: [  /  /    ]
    ConOut("[" + DToC(CToD("31/01/2024 ")) + "]")    // expect: [  /  /    ]
    ConOut("[" + DToC(CToD("2024-01-31")) + "]")     // expect: [  /  /    ]
    ConOut("[" + DToC(CToD()) + "]")                 // expect: [  /  /    ]
    ConOut(DToC(SToD("20240229")))                   // expect: 29/02/2024
    ConOut("[" + DToC(SToD("20230229")) + "]")       // expect: [  /  /    ]
    ConOut(DToC(SToD(20240131)))                     // expect: 31/01/2024
    ConOut("[" + DToC(SToD("2024013")) + "]")        // expect: [  /  /    ]
    ConOut(DToS(SToD("00010101")))                   // expect: 00010101
    ConOut(DToS(SToD("99991231")))                   // expect: 99991231
    ConOut(FwDateTo8601(CToD("31/01/2024")))         // expect: 2024-01-31T00:00:00Z
    ConOut(FwDateTo8601(FW8601ToDate("2024-03-01T10:00:00.5-03:00")))  // expect: 2024-03-01T10:00:00-03:00
    ConOut(FwDateTo8601(FW8601ToDate("2024-03-01T23:30:00+05:30")))    // expect: 2024-03-01T23:30:00+05:30
    ConOut(FwDateTo8601(FW8601ToDate("2024-03-01T10:00:00+00:00")))    // expect: 2024-03-01T10:00:00Z
    ConOut(FW8601ToDate("2024-03-01T10:00:00"))      // expect: Nil
    ConOut(FW8601ToDate("2024-03-01 10:00:00Z"))     // expect: Nil
    ConOut(FW8601ToDate("2024-03-01t10:00:00z"))     // expect: Nil
    // One instant at two offsets is one date; its readers see its own zone.
    ConOut(FW8601ToDate("2024-03-01T13:00:00Z") == FW8601ToDate("2024-03-01T10:00:00-03:00"))  // expect: .T.
    ConOut(DToS(FW8601ToDate("2024-03-01T23:30:00-03:00")))  // expect: 20240301
    ConOut(GetTimeStamp(CToD("31/01/2024")))         // expect: 20240131 00:00:00.000
    ConOut(GetTimeStamp(FW8601ToDate("2024-03-01T10:20:30.042-03:00")))  // expect: 20240301 10:20:30.042
    // Wrong kinds give the empty text.
    ConOut("[" + DToC(20240131) + DToC() + DToS("31/01/2024") + FwDateTo8601(.T.) + "]")  // expect: []
Return
