// Date arithmetic counts days and dates compare by instant; LOCAL AS DATE
// starts as the empty date.
// expect: 1
// expect: -3
// expect: .T. .F. .T.
// expect: .T.
// expect: .F.
User Function Main()
    Local d As Date
    Local e As Date
    ConOut((d + 1) - d)
    ConOut((d - 3) - d)
    ConOut(d + 1 > d, d + 1 < d, d - 1 <= d)
    ConOut(d == e)
    ConOut(d + 1 == d)
Return
