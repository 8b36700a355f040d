// Seconds of the day from H:MM:SS, back to HH:MM:SS, elapsed seconds, and
// Unix seconds written in UTC.
User Function Main()
    ConOut(CToT("7:05:09"), CToT("07:05:09"), CToT("07:05:09.750"), CToT("23:59:59"))  // expect: 25509 25509 25509 86399
    ConOut(CToT("07:5:09"), CToT("24:00:00"), CToT("07:05"), CToT("07:60:00"), CToT(""))  // expect: Nil Nil Nil Nil Nil
    ConOut(TToC(3723), TToC(59.9), TToC(0), TToC(86399))  // expect: 01:02:03 00:00:59 00:00:00 23:59:59
    ConOut(TToC(90000), TToC(360000))               // expect: 25:00:00 100:00:00
    ConOut(TToC("abc"), TToC("3723"), TToC())       // expect: 00:00:00 01:02:03 00:00:00
    ConOut(TToC(CToT("7:05:09")))                   // expect: 07:05:09
    ConOut(ElapTime(CToT("10:00:00"), CToT("12:30:15")))  // expect: 9015
    ConOut(ElapTime(CToT("12:30:15"), CToT("10:00:00")))  // expect: -9015
    ConOut(UnixMs2DT(0))                            // expect: 19700101 00:00:00.000
    ConOut(UnixMs2DT(1.5))                          // expect: 19700101 00:00:01.500
    ConOut(UnixMs2DT(86400.25))                     // expect: 19700102 00:00:00.250
    ConOut(UnixMs2DT(1700000000.123))               // expect: 20231114 22:13:20.122
    ConOut(UnixMs2DT(-2209161600))                  // expect: 18991230 00:00:00.000
    ConOut(UnixMs2DT("86400"))                      // expect: 19700102 00:00:00.000
Return
