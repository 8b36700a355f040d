// Local time against UTC, checked only through facts that hold in every
// zone: round trips, the one-hour daylight flag, and the empty pair for text
// that does not convert. DATE() is today's local day, the same day a date
// read from text names.
User Function Main()
    Local aUtc := LocalToUTC("20240131", "22:30:00", 0)
    Local aRaw := {}
    Local aFive := {1, 2, 3, 4, 5}
    Local cUtc
    ConOut(UTCToLocal(aUtc[1], aUtc[2], 0))                      // expect: {20240131, 22:30:00}
    aUtc := LocalToUTC("20240229", "7:05:09.999", 1)
    ConOut(UTCToLocal(aUtc[1], aUtc[2], 1))                      // expect: {20240229, 07:05:09}
    ConOut(LocalToUTC("20240131", "22:30:00", 1) == LocalToUTC("20240131", "21:30:00", 0))  // expect: .T.
    ConOut(LocalToUTC("20240131", "22:30:00", .T.) == LocalToUTC("20240131", "22:30:00", 1))  // expect: .T.
    ConOut(LocalToUTC("20240131", "22:30:00", 2) == LocalToUTC("20240131", "22:30:00", 0))  // expect: .T.
    ConOut(UTCToLocal("20240131", "21:30:00", 1) == UTCToLocal("20240131", "22:30:00", 0))  // expect: .T.
    ConOut(LocalToUTC("2024-01-31", "10:00:00", 0))             // expect: {, }
    ConOut(LocalToUTC("20240131", "10:00", 0))                   // expect: {, }
    ConOut(UTCToLocal("20240230", "10:00:00", 0))                // expect: {, }
    ConOut(UTCToLocal())                                         // expect: {, }
    // DATE() and CTOD(DTOC(DATE())) are one day (this line fails only if
    // the clock passes midnight in between).
    ConOut(DToC(Date()) == DToC(CToD(DToC(Date()))), Date() == CToD(DToC(Date())))  // expect: .T. .T.
    // DATETIMEUTC fills the first two elements of an array it is given.
    cUtc := DateTimeUTC(aRaw)
    ConOut(aRaw[1] == DToS(FW8601ToDate(cUtc)), aRaw[2] == TToC(CToT(aRaw[2])))  // expect: .T. .T.
    ConOut(SToD(aRaw[1]) != Nil, CToT(aRaw[2]) != Nil)           // expect: .T. .T.
    DateTimeUTC(aFive)
    ConOut(SToD(aFive[1]) != Nil, CToT(aFive[2]) != Nil, aFive[3], aFive[4], aFive[5])  // expect: .T. .T. 3 4 5
    GetTimeStamp(CToD("31/01/2024"), aFive)
    ConOut(aFive)                                                // expect: {20240131, 00:00:00.000, 3, 4, 5}
Return
