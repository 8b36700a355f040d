// DEC_RESCALE, DEC_RESIZE and DEC_ROUND: the three rounding modes and the
// defaults of each built-in. Each line shows the digits, then (precision, scale).
User Function Main()
    Local d := Dec_Create("2.5", 5, 1), n := Dec_Create("-2.5", 5, 1)
    ConOut(Dec_Rescale(d, 0), Dec_Rescale(d, 0, 0), Dec_Rescale(d, 0, 1), Dec_Rescale(d, 0, 2))   // expect: 3 3 2 2
    ConOut(Dec_Rescale(n, 0), Dec_Rescale(n, 0, 0), Dec_Rescale(n, 0, 1), Dec_Rescale(n, 0, 2))   // expect: -3 -3 -2 -2
    d := Dec_Create("2.6", 5, 1)
    ConOut(Dec_Rescale(d, 0, 0), Dec_Rescale(d, 0, 1), Dec_Rescale(d, 0, 2))                      // expect: 3 3 2
    n := Dec_Create("-0.5", 5, 1)
    ConOut(Dec_Rescale(n, 0, 0), Dec_Rescale(n, 0, 1), Dec_Rescale(n, 0, 2))                      // expect: -1 0 0
    d := Dec_Create("2.5", 5, 1)
    ConOut(Describe(Dec_Rescale(d, 4)))                       // expect: 2.5000 (5, 4)
    ConOut(Describe(Dec_Resize(d, 5, 0)))                     // expect: 2 (5, 0)
    ConOut(Describe(Dec_Resize(d, 5, 0, Nil)))                // expect: 3 (5, 0)
    ConOut(Describe(Dec_Resize(d, 1, 0, 0)))                  // expect: 3 (1, 0)
    ConOut(Describe(Dec_Resize(d, 20, 3)))                    // expect: 2.500 (20, 3)
    d := Dec_Create("2.345", 10, 3)
    ConOut(Describe(Dec_Round(d, 1)))                         // expect: 2.300 (10, 3)
    ConOut(Describe(Dec_Round(d, 2)))                         // expect: 2.350 (10, 3)
    ConOut(Describe(Dec_Round(Dec_Create("-2.5", 10, 1), 0))) // expect: -3.0 (10, 1)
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
