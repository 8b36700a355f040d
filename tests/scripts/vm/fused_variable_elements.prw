// A variable or a number and an element worked on in one step (x op a[i]):
// numbers in place; texts, Nil, a position past the end, a quotient by
// zero, a variable a block captured and a text in place of the array by
// the general path, with the same answers.
// expect: 18 1 -2 0.5 6
// expect: ab 1 division by zero
// expect: 3 3 3 aab
User Function Main()
    Local aQty := {2, 4, "b", Nil, 0}, nPrice := 3, cText := "a", nOut, oErr
    ConOut(nPrice * aQty[2] + nPrice + 1 * aQty[1] + 1, 5 - aQty[2], nPrice - aQty[1] * 2 - 1, aQty[1] / aQty[2], 2 + aQty[2])
    nOut := 1
    TRY
        nOut := nPrice / aQty[5]
    CATCH oErr
        ConOut(cText + aQty[3], nOut, oErr:Description)
    ENDTRY
    aQty[1] := "ab"
    ConOut(nPrice + aQty[4], nPrice + aQty[9], Eval({|| nPrice * aQty[2] - nPrice * 3}), cText + aQty[1])
Return
