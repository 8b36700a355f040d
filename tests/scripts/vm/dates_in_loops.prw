// Dates step, move and count days in loops as the operators count them:
// d++, d += n, d - n, n + d, the days between two dates (also of a date
// seen at another offset), comparisons, and the day texts and parts of what
// they reach, past month, year and leap days; an empty date and dates
// beyond year 9999 keep their general forms.
// expect: 20240228 4 20240229 5 20240301 6 20240302 7
// expect: 10/03/2024 10 3 2024
// expect: 20250104 300 -300 20240313 20240307
// expect: .T. .F. .T. .T. .T.
// expect: 10/03/2023 -41907
// expect: 20240301 0 20240302 6
// expect: .T. 0 .T.
// expect: 00001231 31/12/0000 0 1
// expect: 100000101 01/01/10000 10000 1 1
User Function Main()
    Local d := CToD("27/02/2024"), e, i, n := 3, nDays := 0, cDays := ""
    Local dZone := FW8601ToDate("2024-03-01T23:30:00-03:00")
    Local dEmpty As Date
    For i := 1 To 4
        d++
        cDays += DToS(d) + Str(Dow(d), 2) + " "
    Next
    ConOut(AllTrim(cDays))
    d += 7
    d -= 2
    d += n
    ConOut(DToC(d), Day(d), Month(d), Year(d))
    e := d + 300
    ConOut(DToS(e), e - d, d - e, DToS(n + d), DToS(d - n))
    ConOut(e > d, e < d, e == d + 300, d <= d, e != e - 1)
    For i := 1 To 366
        d--
        nDays += d - CToD("01/01/2024")
    Next
    ConOut(DToC(d), nDays)
    ConOut(DToS(dZone), dZone - CToD("01/03/2024"), DToS(dZone + 1), Dow(dZone))
    dEmpty++
    ConOut(Empty(dEmpty), dEmpty - d, DToS(dEmpty + 1) == Space(8))
    e := CToD("01/01/0001") - 1
    ConOut(DToS(e), DToC(e), Year(e), Dow(e))
    e := CToD("31/12/9999") + 1
    ConOut(DToS(e), DToC(e), Year(e), Month(e), Day(e))
Return
