// Blocks handed to the array built-ins, as order processing writes them:
// each order finds its customer with AScan and a block, AEval totals the
// open balances, ASort ranks the customers by balance with a block.
User Function Main()
    Local aCust := {}, aOrders := {}, i, nPos, nSeed := 5, nOpen, nRound, nCheck := 0
    Local cCode
    For i := 1 To 400
        AAdd(aCust, {StrZero(i, 6), "Cliente " + StrZero(i, 6), 0, i % 4 == 0})
    Next
    For i := 1 To 3000
        nSeed := (nSeed * 16807) % 2147483647
        AAdd(aOrders, {StrZero(nSeed % 400 + 1, 6), nSeed % 1000})
    Next
    For nRound := 1 To 20
        For i := 1 To Len(aOrders)
            cCode := aOrders[i][1]
            nPos := AScan(aCust, {|c| c[1] == cCode})
            If nPos > 0
                aCust[nPos][3] := aCust[nPos][3] + aOrders[i][2]
            EndIf
        Next
        nOpen := 0
        AEval(aCust, {|c| nOpen := nOpen + IIf(c[4], 0, c[3])})
        ASort(aCust, , , {|x, y| x[3] > y[3] .Or. (x[3] == y[3] .And. x[1] < y[1])})
        nCheck := nCheck + nOpen + Val(aCust[1][1])
    Next
    ConOut(nCheck)
Return
