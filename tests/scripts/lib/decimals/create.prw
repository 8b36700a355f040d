// DEC_CREATE: texts read exactly, numbers by the digits they read as;
// precision and scale clamped, the value rounded half away from zero.
// Each line shows the digits, then (precision, scale).
User Function Main()
    ConOut(Describe(Dec_Create("1.005", 10, 2)))             // expect: 1.01 (10, 2)
    ConOut(Describe(Dec_Create(1.005, 10, 2)))               // expect: 1.01 (10, 2)
    ConOut(Describe(Dec_Create("  12.5  ", 5, 0)))           // expect: 13 (5, 0)
    ConOut(Describe(Dec_Create("-12.5", 5, 0)))              // expect: -13 (5, 0)
    ConOut(Describe(Dec_Create("1,5", 5, 1)))                // expect: 0.0 (5, 1)
    ConOut(Describe(Dec_Create("1/3", 10, 4)))               // expect: 0.3333 (10, 4)
    ConOut(Describe(Dec_Create("1/0", 10, 1)))               // expect: 0.0 (10, 1)
    ConOut(Describe(Dec_Create("1e3", 10, 0)))               // expect: 1000 (10, 0)
    ConOut(Describe(Dec_Create("-2.5E-1", 10, 1)))           // expect: -0.3 (10, 1)
    ConOut(Describe(Dec_Create("abc", 5, 2)))                // expect: 0.00 (5, 2)
    ConOut(Describe(Dec_Create("123.456")))                  // expect: 123 (1, 0)
    ConOut(Describe(Dec_Create("1", 100, 70)))               // expect: 1.00000000000000000000000000000000000000000000000000000000000000 (63, 62)
    ConOut(Describe(Dec_Create("7.25", 5, -3)))              // expect: 7 (5, 0)
    ConOut(Describe(Dec_Create("7.25", 0, 1)))               // expect: 7 (1, 0)
    ConOut(Describe(Dec_Create("7.25", 3, 9)))               // expect: 7.25 (3, 2)
    ConOut(Describe(Dec_Create(-0.125, 6.9, 2.9)))           // expect: -0.13 (6, 2)
    ConOut(Describe(Dec_Create("98765432109876543210", 3)))  // expect: 98765432109876543210 (3, 0)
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
