// Element positions that are no whole number in range: NaN, fractions below
// 1 and past the end, numbers far beyond any position either way. Read from
// a variable and worked out in place, they give what the positions' whole
// parts give: Nil out of range, the element in range; so do an element of an
// element and a store.
// expect: Nil Nil 10 30 Nil Nil Nil Nil 20
// expect: 1 1 11 31 1 1 1 1 21
// expect: Nil Nil 1 3 Nil Nil Nil Nil 2
// expect: 10-20-30 10-20-30 99-20-30 10-20-99 10-20-30 10-20-30 10-20-30 10-20-30 10-99-30
User Function Main()
    Local a := {10, 20, 30}, aa := {{1}, {2}, {3}}, b, i, x, cRead := "", cSum := "", cNested := "", cStored := ""
    Local aIdx := {Sqrt(-1), 0.99, 1.5, 3.99, 4, -0.5, 1e300, -1e300, 2}
    For i := 1 To Len(aIdx)
        x := aIdx[i]
        cRead += " " + cValToChar(a[x])
        cSum += " " + cValToChar(a[aIdx[i]] + 1)
        cNested += " " + cValToChar(aa[x][1])
        b := {10, 20, 30}
        b[x] := 99
        cStored += " " + cValToChar(b[1]) + "-" + cValToChar(b[2]) + "-" + cValToChar(b[3])
    Next
    ConOut(SubStr(cRead, 2))
    ConOut(SubStr(cSum, 2))
    ConOut(SubStr(cNested, 2))
    ConOut(SubStr(cStored, 2))
Return
