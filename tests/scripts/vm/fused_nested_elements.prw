// Elements of arrays held in arrays, read and set in place, and worked on
// as numbers: an inner array another variable also holds, positions past
// the end, below 1 or fractions, a row that is no array, a row replaced
// while the value to store is worked out, elements of other kinds as the
// right operand, and SQRT of what is no plain number.
// expect: 11 12 26 14 26
// expect: 2 7 U
// expect: U 5 6
// expect: 5 1
// expect: 19.5 bb
// expect: 2 division by zero
// expect: 3 division by zero
// expect: C 6.875bNil
// expect: a! 2 1 1
// expect: 4 NaN 3 0 1.80277563773199
User Function Main()
    Local aRows := {{1, 2}, {3, 4}}, aRow := aRows[2], i, j, nSum := 0, cOut := "", oErr
    For i := 1 To 2
        For j := 1 To 2
            aRows[i][j] := aRows[i][j] + 10
        Next
    Next
    aRow[1] := aRow[1] * 2
    ConOut(aRows[1][1], aRows[1][2], aRows[2][1], aRows[2][2], aRow[1])
    aRows[1][3] := 99
    aRows[1][0] := 99
    aRows[1][1.9] := 7
    ConOut(Len(aRows[1]), aRows[1][1], ValType(aRows[3]))
    aRows := {5, {6}}
    aRows[1][1] := 8
    ConOut(ValType(aRows[1][1]), aRows[1], aRows[2][1])
    aRows := {{1}, {2}}
    aRow := aRows[1]
    aRows[1][1] := Replace(aRows)
    ConOut(aRows[1][1], aRow[1])
    aRows := {{2, "b"}, {4, 0}}
    For i := 1 To 2
        nSum := nSum + aRows[i][1] * aRows[2][1]
        nSum := nSum - 6 / aRows[i][1]
        cOut := cOut + aRows[1][2]
    Next
    ConOut(nSum, cOut)
    aRow := aRows[2]
    For i := 1 To 3
        Begin Sequence With {|e| Break(e)}
            nSum := nSum / aRow[i]
        Recover Using oErr
            ConOut(i, oErr:Description)
        End Sequence
        Begin Sequence With {|e| Break(e)}
            nSum := nSum + aRows[1][i]
        Recover Using oErr
            ConOut(i, oErr:Description)
        End Sequence
    Next
    ConOut(ValType(nSum), nSum)
    aRows := {{"a", 1}, {7}}
    aRows[1][1] := aRows[1][1] + "!"
    aRows[1][3] := aRows[1][2] + 1
    aRow := aRows[2]
    aRow[2] := aRow[1] - 1
    aRow[1] := aRow[1] % 2
    ConOut(aRows[1][1], Len(aRows[1]), Len(aRow), aRows[2][1])
    ConOut(Sqrt(16), Sqrt(-1), Sqrt("9"), Sqrt(), Sqrt(aRows[2][1] + 2.25))
Return

Static Function Replace(aRows)
    aRows[1] := {0}
Return 5
