// A report of amounts: values with an exact half cent round away from zero
// in STR and TRANSFORM, as ROUND does, and codes are zero-filled with STRZERO.
User Function Main()
    Local aRows := {{1, 0.125, 2.5}, {2, 1.005, -2.5}, {3, 10.625, 0.5}, {14, -0.375, 99.5}}
    Local nI, nTotal := 0

    For nI := 1 To Len(aRows)
        ConOut(StrZero(aRows[nI][1], 3) + " " + Str(aRows[nI][2], 7, 2) + " " + Str(Round(aRows[nI][2], 2), 7, 2) + ;
               " " + Transform(aRows[nI][2], "@E 999.99") + " " + Transform(aRows[nI][3], "@E 999"))
        nTotal += aRows[nI][3]
    Next
    // expect: 001    0.13    0.13   0,13   3
    // expect: 002    1.01    1.01   1,01  -3
    // expect: 003   10.63   10.63  10,63   1
    // expect: 014   -0.38   -0.38  -0,38 100
    ConOut("[" + Str(nTotal, 6, 1) + "]", "[" + Str(2.5, 3) + "]", "[" + Str(3.5, 3) + "]", "[" + Str(1e15 + 0.5, 18, 0) + "]")  // expect: [ 100.0] [  3] [  4] [  1000000000000000]
    // A half is a tie in the digits the number reads as: 0.015 and 1.005,
    // stored just below the half, round up as the amounts they stand for;
    // the half after fifteen digits (1e15 + 0.5 above) is beyond them.
    ConOut(Transform(1234.5, "@E 9,999"), Transform(0.015, "9.99"), Str(-0.5, 2, 0))  // expect: 1.235 0.02 -1

    // STRZERO honours its decimals: the text of STR with them, zero-filled
    ConOut(StrZero(3.5, 6, 1), StrZero(0.125, 6, 2), StrZero(-3.5, 6, 1), StrZero(12.5, 3, 1), StrZero(7, 4, 0))  // expect: 0003.5 000.13 -003.5 12.5 0007
Return
