// Element positions that are no whole number in range: NaN, fractions below
// 1 and past the end, numbers far beyond any position either way. Read from
// a variable and worked out in place, they give what the positions' whole
// parts give: Nil out of range, the element in range.
// expect: Nil Nil 10 30 Nil Nil Nil Nil 20
// expect: 1 1 11 31 1 1 1 1 21
User Function Main()
    Local a := {10, 20, 30}, i, x, cRead := "", cSum := ""
    Local aIdx := {Sqrt(-1), 0.99, 1.5, 3.99, 4, -0.5, 1e300, -1e300, 2}
    For i := 1 To Len(aIdx)
        x := aIdx[i]
        cRead += " " + cValToChar(a[x])
        cSum += " " + cValToChar(a[aIdx[i]] + 1)
    Next
    ConOut(SubStr(cRead, 2))
    ConOut(SubStr(cSum, 2))
Return
