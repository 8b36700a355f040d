// A customer report keeps the first and the last purchase with Min and
// Max: of two dates they answer the earlier and the later.
User Function Compras()
    Local aCompras := {SToD("20230304"), SToD("20240115"), SToD("20220817"), SToD("20231130")}
    Local dPrimeira := aCompras[1]
    Local dUltima := aCompras[1]
    Local nI
    For nI := 2 To Len(aCompras)
        dPrimeira := Min(dPrimeira, aCompras[nI])
        dUltima := Max(dUltima, aCompras[nI])
    Next
    ConOut("Primeira: " + DToC(dPrimeira), "Ultima: " + DToC(dUltima))
    ConOut(DToS(Max(SToD("20230304"), SToD("20240115"))), DToS(Min(SToD("20240115"), SToD("20230304"))))
    // The empty date comes before every other.
    ConOut(DToS(Max(CToD(""), SToD("20240115"))), Empty(Min(CToD(""), SToD("20240115"))))
    ConOut(DToS(Max(SToD("20240115"), SToD("20230304"), SToD("20250101"), SToD("20241231"))))
Return
// expect: Primeira: 17/08/2022 Ultima: 15/01/2024
// expect: 20240115 20230304
// expect: 20240115 .T.
// expect: 20250101
