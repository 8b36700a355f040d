// The parts and names of a date; a value that is not a date gives 0 or the
// empty text. The first day of year 1 is a day like any other.
User Function Main()
    Local dFirst := CToD("01/01/0001")
    Local d := CToD("04/02/2024")
    ConOut(Day(d), Month(d), Year(d))            // expect: 4 2 2024
    ConOut(DoW(d), CDoW(d), CMonth(d))           // expect: 1 Sunday February
    ConOut(DoW(CToD("31/01/2024")), CDoW(CToD("31/01/2024")))  // expect: 4 Wednesday
    ConOut(DoW(CToD("30/12/1899")), CDoW(CToD("30/12/1899")))  // expect: 7 Saturday
    ConOut(DoW(CToD("01/01/1970")), CDoW(CToD("01/01/1970")))  // expect: 5 Thursday
    ConOut(DoW(CToD("31/12/1969")), CDoW(CToD("31/12/1969")))  // expect: 4 Wednesday
    ConOut(CMonth(CToD("01/12/2024")), CMonth(CToD("31/05/2024")))  // expect: December May
    ConOut(Day("31/01/2024"), Month(5), Year(), DoW(.T.))  // expect: 0 0 0 0
    ConOut("[" + CMonth(Nil) + CDoW({}) + "]")  // expect: []
    ConOut(DToC(dFirst), DToS(dFirst))           // expect: 01/01/0001 00010101
    ConOut(DoW(dFirst), CDoW(dFirst), Year(dFirst))  // expect: 2 Monday 1
    ConOut(FwDateTo8601(dFirst))                 // expect: 0001-01-01T00:00:00Z
    // A date seen at -03:00 late in the evening is still that day.
    d := FW8601ToDate("2024-02-04T23:30:00-03:00")
    ConOut(Day(d), DoW(d), CDoW(d))              // expect: 4 1 Sunday
Return
