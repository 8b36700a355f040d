// A sales report over items held in memory: the items sorted by region and
// product, a line per product with its quantity and value, a subtotal at
// each change of region, and a grand total; the lines kept as texts.
Static Function Items(nCount)
    Local aRegions := {"Norte", "Nordeste", "Centro-Oeste", "Sudeste", "Sul"}
    Local aItems := {}, i, nSeed := 9
    For i := 1 To nCount
        nSeed := (nSeed * 16807) % 2147483647
        AAdd(aItems, {aRegions[nSeed % 5 + 1], "P" + StrZero(nSeed % 300, 4), nSeed % 50 + 1, (nSeed % 9000) / 100})
    Next
Return aItems

Static Function Report(aItems)
    Local aLines := {}, cRegion, cProduct, nQty, nValue, nRegQty, nRegValue, nTotal := 0, i := 1
    ASort(aItems, , , {|x, y| x[1] < y[1] .Or. (x[1] == y[1] .And. x[2] < y[2])})
    Do While i <= Len(aItems)
        cRegion := aItems[i][1]
        nRegQty := 0
        nRegValue := 0
        AAdd(aLines, "Regiao: " + cRegion)
        Do While i <= Len(aItems) .And. aItems[i][1] == cRegion
            cProduct := aItems[i][2]
            nQty := 0
            nValue := 0
            Do While i <= Len(aItems) .And. aItems[i][1] == cRegion .And. aItems[i][2] == cProduct
                nQty := nQty + aItems[i][3]
                nValue := nValue + aItems[i][3] * aItems[i][4]
                i++
            EndDo
            AAdd(aLines, "  " + PadR(cProduct, 8) + Str(nQty, 8) + Str(nValue, 14, 2))
            nRegQty := nRegQty + nQty
            nRegValue := nRegValue + nValue
        EndDo
        AAdd(aLines, "  Subtotal " + PadR(cRegion, 14) + Str(nRegQty, 8) + Str(nRegValue, 14, 2))
        nTotal := nTotal + nRegValue
    EndDo
    AAdd(aLines, "Total geral" + Str(nTotal, 16, 2))
Return aLines

User Function Main()
    Local aLines, i, nRound, nChars := 0
    For nRound := 1 To 3
        aLines := Report(Items(40000))
        For i := 1 To Len(aLines)
            nChars := nChars + Len(aLines[i])
        Next
    Next
    ConOut(Len(aLines), nChars, aLines[Len(aLines)])
Return
