// The two-operand built-ins: exact results rounded half away from zero to
// the scale their rule gives, with the rule's precision. Operands never change.
// Each line shows the digits, then (precision, scale).
User Function Main()
    Local a := Dec_Create("99.99", 4, 2), b := Dec_Create("0.01", 4, 2)
    ConOut(Describe(Dec_Add(a, b)))                                                  // expect: 100.00 (5, 2)
    ConOut(a, b)                                                                     // expect: 99.99 0.01
    ConOut(Describe(Dec_Add(Dec_Create("1.5", 10, 1), Dec_Create("2.25", 5, 2))))    // expect: 3.75 (12, 2)
    ConOut(Describe(Dec_Sub(Dec_Create("1", 3, 0), Dec_Create("0.001", 4, 3))))      // expect: 0.999 (7, 3)
    ConOut(Describe(Dec_Sub(Dec_Create("-5", 2, 0), Dec_Create("5", 2, 0))))         // expect: -10 (3, 0)
    ConOut(Describe(Dec_Mul(Dec_Create("12.34", 4, 2), Dec_Create("56.78", 4, 2))))  // expect: 700.6652 (9, 4)
    ConOut(Describe(Dec_Mul(Dec_Create("0.5", 40, 39), Dec_Create("0.5", 40, 39))))  // expect: 0.25000000000000000000000000000000000000000000000000000000000000 (63, 62)
    ConOut(Describe(Dec_Div(Dec_Create("1", 5, 2), Dec_Create("3", 5, 2))))          // expect: 0.33333333 (13, 8)
    ConOut(Describe(Dec_Div(Dec_Create("2", 1, 0), Dec_Create("3", 1, 0))))          // expect: 0.666667 (7, 6)
    ConOut(Describe(Dec_Div(Dec_Create("1", 5, 0), Dec_Create("-7", 5, 0))))         // expect: -0.142857 (11, 6)
    ConOut(Describe(Dec_Mod(Dec_Create("-7", 5, 0), Dec_Create("3", 5, 0))))         // expect: -1 (5, 0)
    ConOut(Describe(Dec_Mod(Dec_Create("7", 5, 0), Dec_Create("-3", 5, 0))))         // expect: 1 (5, 0)
    ConOut(Describe(Dec_Mod(Dec_Create("7.5", 5, 1), Dec_Create("2", 3, 0))))        // expect: 1.5 (4, 1)
    ConOut(Describe(Dec_Pow(Dec_Create("2", 5, 2), Dec_Create("0.5", 3, 1))))        // expect: 1.41 (5, 2)
    ConOut(Describe(Dec_Pow(Dec_Create("-8", 5, 2), Dec_Create("0.5", 3, 1))))       // expect: 0.00 (5, 2)
    ConOut(Describe(Dec_Pow(Dec_Create("0", 5, 2), Dec_Create("-1", 3, 0))))         // expect: 0.00 (5, 2)
    ConOut(Describe(Dec_Pow(Dec_Create("-2", 5, 0), Dec_Create("3", 3, 0))))         // expect: -8 (5, 0)
    ConOut(Describe(Dec_Pow(Dec_Create("0.5", 5, 3), Dec_Create("-2", 3, 0))))       // expect: 4.000 (5, 3)
    ConOut(Describe(Dec_Pow(Dec_Create("0.5", 5, 2), Dec_Create("1e9", 10, 0))))     // expect: 0.00 (5, 2)
Return

// The digits, then the precision and scale as the built-ins see them:
// DEC_RESCALE takes every scale below the precision, DEC_ROUND every digit
// count below the scale.
Static Function Describe(d)
    Local nPrec := 0, nScale := 0, lMore := .T., oErr
    While lMore .And. nPrec < 64
        Try
            Dec_Rescale(d, nPrec)
            nPrec++
        Catch oErr
            lMore := .F.
        EndTry
    EndDo
    lMore := .T.
    While lMore .And. nScale < 64
        Try
            Dec_Round(d, nScale)
            nScale++
        Catch oErr
            lMore := .F.
        EndTry
    EndDo
Return "" + d + " (" + nPrec + ", " + nScale + ")"
