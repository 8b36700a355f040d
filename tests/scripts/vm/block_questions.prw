// The questions blocks answer for AScan and ASort, an element compared with a
// captured variable or with another array's element: the same answers for
// texts, numbers, kinds that differ and elements that are not there.
User Function Main()
    Local aCust := {{"000003", "Beta", 7}, {"000001", "Alfa", 2}, {"000002", "Gama", 7}}
    Local cCode := "000001", nQty := 7, aSorted

    // A text and a number captured; the variable read afresh at each scan
    ConOut(AScan(aCust, {|c| c[1] == cCode}), AScan(aCust, {|c| c[3] == nQty}))  // expect: 2 1
    cCode := "000002"
    ConOut(AScan(aCust, {|c| c[1] == cCode}), AScan(aCust, {|c| c[1] != cCode}))  // expect: 3 1
    ConOut(AScan(aCust, {|c| c[3] > nQty}), AScan(aCust, {|c| c[3] <= 2}))        // expect: 0 2
    ConOut(AScan(aCust, {|c| c[1] >= "000003"}), AScan(aCust, {|c| c[2] < cCode})) // expect: 1 0
    // Kinds that differ: a text against a number is never equal
    ConOut(AScan(aCust, {|c| c[3] == cCode}), AScan(aCust, {|c| c[1] == nQty}))    // expect: 0 0
    // A captured variable holding Nil, an element that is no array, a position past the end
    cCode := Nil
    ConOut(AScan(aCust, {|c| c[1] == cCode}), AScan({"x"}, {|c| c[1] == nQty}), AScan(aCust, {|c| c[4] == nQty}))  // expect: 0 0 0

    // Sorts asking a[i] op b[j] alone: numbers, then texts, both directions
    aSorted := ASort(AClone(aCust), , , {|x, y| x[3] < y[3]})
    ConOut(aSorted[1][2], aSorted[2][2], aSorted[3][2])                            // expect: Alfa Beta Gama
    aSorted := ASort(AClone(aCust), , , {|x, y| x[1] > y[1]})
    ConOut(aSorted[1][1], aSorted[2][1], aSorted[3][1])                            // expect: 000003 000002 000001
    aSorted := ASort(AClone(aCust), , , {|x, y| x[2] >= y[2]})
    ConOut(aSorted[1][2], aSorted[3][2])                                           // expect: Gama Alfa
    ConOut(Eval({|x, y| x[1] == y[1]}, {"a"}, {"a"}), Eval({|x, y| x[1] < y[2]}, {2}, {1, 3}))  // expect: .T. .T.
Return
