// A closing routine writes its totals to the log, a CSV line and an SQL
// text: amounts keep their plain digits (at most 15 significant ones)
// below 1e15, so a total of millions reads as one; only a magnitude from
// 1e15 on or below 1e-4 takes an exponent.
User Function Fechamento()
    Local aItens := {{"Parafusos", 1250000.5}, {"Porcas", 1487654.07}, {"Arruelas", 0.25}}
    Local nTotal := 0
    Local nI
    For nI := 1 To Len(aItens)
        nTotal += aItens[nI][2]
        ConOut(aItens[nI][1] + ";" + cValToChar(aItens[nI][2]))
    Next
    ConOut("Total: " + cValToChar(nTotal))
    ConOut("Total:", nTotal)
    ConOut("Saldo: " + (nTotal - 1000000.1))
    ConOut("UPDATE SE1 SET E1_SALDO = " + cValToChar(nTotal / 3) + " WHERE E1_NUM = '000123'")
    ConOut(cValToChar(-98765432.1), cValToChar(123456789012.345), cValToChar(2 / 3 * 1000000))
    ConOut(cValToChar(1000000000000000.5), cValToChar(0.00012), cValToChar(0.00001234))
    ConOut(Transform(nTotal, ""), Str(nTotal, 12, 2))
Return
// expect: Parafusos;1250000.5
// expect: Porcas;1487654.07
// expect: Arruelas;0.25
// expect: Total: 2737654.82
// expect: Total: 2737654.82
// expect: Saldo: 1737654.72
// expect: UPDATE SE1 SET E1_SALDO = 912551.606666667 WHERE E1_NUM = '000123'
// expect: -98765432.1 123456789012.345 666666.666666667
// expect: 1e+15 0.00012 1.234e-05
// expect: 2737654.82   2737654.82
