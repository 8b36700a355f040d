// An order's totals report: each item's amount is stored rounded to cents
// (Round), printed through a money picture and through STR, and sent as
// cents with STRZERO (nValor * 100), as interfaces with banks ask. Every
// path rounds the same way, so the printed cents add up to the stored total.
User Function Main()
    Local aItens := {{"PARAFUSO", 3, 0.225}, {"ARRUELA", 5, 0.535}, {"PORCA", 1, 2.675}, ;
                     {"BUCHA", 7, 0.145}, {"ARAME", 100, 0.29}, {"PINO", 1, 1.005}, {"MOLA", 3, 0.005}}
    Local nI, nValor, nGravado, nTotal := 0, nCentavos := 0

    For nI := 1 To Len(aItens)
        nValor := aItens[nI][2] * aItens[nI][3]
        nGravado := Round(nValor, 2)
        nTotal += nGravado
        nCentavos += Val(StrZero(nValor * 100, 9))
        ConOut(PadR(aItens[nI][1], 9) + Transform(nValor, "@E 9,999.99") + Str(nValor, 9, 2) + " " + ;
               StrZero(nValor * 100, 9) + " " + AllTrim(Str(nGravado)))
    Next
    // expect: PARAFUSO     0,68     0.68 000000068 0.68
    // expect: ARRUELA      2,68     2.68 000000268 2.68
    // expect: PORCA        2,68     2.68 000000268 2.68
    // expect: BUCHA        1,02     1.02 000000102 1.02
    // expect: ARAME       29,00    29.00 000002900 29
    // expect: PINO         1,01     1.01 000000101 1.01
    // expect: MOLA         0,02     0.02 000000002 0.02
    ConOut("TOTAL    " + Transform(nTotal, "@E 9,999.99") + Str(nTotal, 9, 2) + " " + StrZero(nTotal * 100, 9), nCentavos == Round(nTotal * 100, 0))
    // expect: TOTAL       37,09    37.09 000003709 .T.
Return
