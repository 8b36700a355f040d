// Matrices as arrays of rows: two 140 x 140 matrices multiplied with the
// triple loop a[i][k] * b[k][j], the sum kept in the result's element.
Static Function NewMatrix(nSize, nMul, nMod)
    Local aRows := {}, aRow, i, j
    For i := 1 To nSize
        aRow := {}
        For j := 1 To nSize
            AAdd(aRow, (i * nMul + j) % nMod)
        Next
        AAdd(aRows, aRow)
    Next
Return aRows

Static Function Multiply(aA, aB)
    Local nSize := Len(aA), aC := {}, aRow, i, j, k
    For i := 1 To nSize
        aRow := Array(nSize)
        AFill(aRow, 0)
        AAdd(aC, aRow)
    Next
    For i := 1 To nSize
        For j := 1 To nSize
            For k := 1 To nSize
                aC[i][j] := aC[i][j] + aA[i][k] * aB[k][j]
            Next
        Next
    Next
Return aC

User Function Main()
    Local aA := NewMatrix(140, 3, 7), aB := NewMatrix(140, 5, 11), aC, i, j, nSum := 0
    aC := Multiply(aA, aB)
    aC := Multiply(aC, aB)
    For i := 1 To Len(aC)
        For j := 1 To Len(aC[i])
            nSum := nSum + aC[i][j] % 1000
        Next
    Next
    ConOut(nSum)
Return
