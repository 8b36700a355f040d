// FOR loops up to Len() of an element: a bill of materials walked per item
// (the element's count read where it lies, each round, so a list that grows
// in the loop is walked to its new end), texts and other kinds as the
// element, a negative step, and an element that is not there (Nil, so no
// round).
// expect: cost 37 lines 5
// expect: grown 5
// expect: text 4 empty 0 number 0 nil 0
// expect: down 9 7 5
// expect: missing 0
#define ITEM_COST  1
#define ITEM_PARTS 2

Static Function Cost(aItems, nItem, aCount)
    Local aItem := aItems[nItem], nTotal := aItem[ITEM_COST], i
    For i := 1 To Len(aItem[ITEM_PARTS])
        aCount[1]++
        nTotal += Cost(aItems, aItem[ITEM_PARTS][i], aCount)
    Next
Return nTotal

User Function Main()
    Local aItems := {{10, {2, 3}}, {5, {4}}, {7, {4, 4}}, {5, {}}}
    Local aCount := {0}, aRows := {{1, 2, 3}}, aKinds := {"abcd", "", 5, Nil}
    Local i, n, cOut, k := 1
    ConOut("cost", Cost(aItems, 1, aCount), "lines", aCount[1])
    n := 0
    For i := 1 To Len(aRows[k])
        n++
        If i == 1
            AAdd(aRows[k], 4)
            AAdd(aRows[k], 5)
        EndIf
    Next
    ConOut("grown", n)
    cOut := ""
    For k := 1 To 4
        n := 0
        For i := 1 To Len(aKinds[k])
            n++
        Next
        cOut += {"text", "empty", "number", "nil"}[k] + " " + Str(n, 1) + " "
    Next
    ConOut(RTrim(cOut))
    cOut := "down"
    k := 1
    For i := 9 To Len(aRows[k]) Step -2
        cOut += " " + Str(i, 1)
    Next
    ConOut(cOut)
    n := 0
    k := 2
    For i := 1 To Len(aRows[k])
        n++
    Next
    ConOut("missing", n)
Return
