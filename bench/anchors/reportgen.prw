// A report generator driven by a layout kept as texts, as a report
// definition table holds it: each column's expression and the report's
// filter are compiled once into blocks with &(), then evaluated for each of
// 150,000 rows; a line is formatted per row that passes the filter, the
// numeric columns are totalled and subtotals are kept per region.
Static Function Rows(nCount)
    Local aRows := {}, i, nSeed := 7
    Local aRegions := {"Norte", "Nordeste", "Centro-Oeste", "Sudeste", "Sul"}
    For i := 1 To nCount
        nSeed := (nSeed * 16807) % 2147483647
        AAdd(aRows, {"P" + StrZero(nSeed % 5000, 5), "item " + StrZero(nSeed % 97, 3), nSeed % 9 + 1, ;
                     nSeed % 20000 + 100, nSeed % 7 == 0, aRegions[nSeed % 5 + 1]})
    Next
Return aRows

Static Function Compile(aLayout, cFilter)
    Local aBlocks := {}, i
    For i := 1 To Len(aLayout)
        AAdd(aBlocks, {aLayout[i][1], &("{|r| " + aLayout[i][2] + "}"), aLayout[i][3], aLayout[i][4]})
    Next
Return {aBlocks, &("{|r| " + cFilter + "}")}

Static Function Report(aRows, aReport)
    Local aCols := aReport[1], bFilter := aReport[2], aTotals := Array(Len(aCols)), aGroups := {}
    Local i, j, r, xValue, cLine, nChars := 0, nLines := 0, nPos, cRegion
    AFill(aTotals, 0)
    For i := 1 To Len(aRows)
        r := aRows[i]
        If !Eval(bFilter, r)
            Loop
        EndIf
        cLine := ""
        For j := 1 To Len(aCols)
            xValue := Eval(aCols[j][2], r)
            If aCols[j][3] == "N"
                cLine += Str(xValue, aCols[j][4])
                aTotals[j] += xValue
            Else
                cLine += PadR(xValue, aCols[j][4]) + " "
            EndIf
        Next
        cRegion := r[6]
        nPos := AScan(aGroups, {|g| g[1] == cRegion})
        If nPos == 0
            AAdd(aGroups, {cRegion, 0})
            nPos := Len(aGroups)
        EndIf
        aGroups[nPos][2] += Eval(aCols[4][2], r)
        nChars += Len(cLine)
        nLines++
    Next
Return {nLines, nChars, aTotals, aGroups}

User Function Main()
    Local aLayout := {{"CODIGO", "r[1]", "C", 8}, {"DESCRICAO", "Upper(r[2])", "C", 12}, ;
                      {"QTD", "r[3]", "N", 6}, {"TOTAL", "r[3] * r[4]", "N", 12}, ;
                      {"DESCONTO", "IIf(r[5], Int(r[3] * r[4] / 10), 0)", "N", 10}}
    Local aResult := Report(Rows(150000), Compile(aLayout, "r[3] > 2 .And. r[6] != 'Sul'"))
    Local i, cGroups := ""
    For i := 1 To Len(aResult[4])
        cGroups += " " + aResult[4][i][1] + "=" + LTrim(Str(aResult[4][i][2]))
    Next
    ConOut(aResult[1], aResult[2], aResult[3][3], aResult[3][4], aResult[3][5], cGroups)
Return
