// Date arithmetic counts days and dates compare by instant; LOCAL AS DATE
// starts as the empty date, which arithmetic leaves as it is.
// expect: 1
// expect: -3
// expect: .T. .F. .T.
// expect: .T.
// expect: .F.
// expect: .T. .T. 0
User Function Main()
    Local d := CToD("10/03/2024")
    Local e As Date
    Local f As Date
    ConOut((d + 1) - d)
    ConOut((d - 3) - d)
    ConOut(d + 1 > d, d + 1 < d, d - 1 <= d)
    ConOut(e == f)
    ConOut(d + 1 == d)
    ConOut(e + 1 == e, e < d, d - e)
Return
