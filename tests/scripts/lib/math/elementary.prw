// Elementary functions: results, arguments read by their numeric view, and
// IEEE specials travelling on as numbers instead of errors.
User Function Main()
    ConOut(Ceiling(), Exp(), Log(), Sqrt(), Cos(), ACos(), Sign(), Mod())  // expect: 0 1 -Inf 0 1 1.5707963267949 0 0
    ConOut(Sqrt("16"), Mod("7", "3"), Sin("abc"), Exp(.T.), Exp({}))      // expect: 4 1 0 2.71828182845905 1
    ConOut(Ceiling(-1.5), Ceil(2.000001), Ceiling(3), Ceil(-0.5))          // expect: -1 3 3 0
    ConOut(Exp(1), Exp(1000), Log(Exp(2)), Log(-1))                        // expect: 2.71828182845905 +Inf 2 NaN
    ConOut(Log10(1000), Log10(0.01), Log10(1e15), Log10(0))                // expect: 3 -2 15 -Inf
    ConOut(Mod(7, 3), Mod(-7, 3), Mod(7, -3), Mod(-7, -3), Mod(7.5, 2))    // expect: 1 -1 1 -1 1.5
    ConOut(Mod(5, 0), Mod(5, -0), Mod(5, Exp(1000)), Mod(Exp(1000), 5))    // expect: 0 0 5 NaN
    ConOut(Sqrt(2), Sqrt(-1), ASin(2), ACos(2))                            // expect: 1.4142135623731 NaN NaN NaN
    ConOut(ASin(1), ACos(-1), ACos(0.5), ATan(1))                          // expect: 1.5707963267949 3.14159265358979 1.0471975511966 0.785398163397448
    ConOut(ATn2(1, 0), ATan2(1, 0), ATn2(0, -1), ATan2(-1, -1))            // expect: 1.5707963267949 1.5707963267949 3.14159265358979 -2.35619449019234
    ConOut(Cos(0), Sin(0), Tan(0), Sin(ATn2(1, 0)))                        // expect: 1 0 0 1
    ConOut(Pow(2, 10), Pow(2, -1), Pow(0, -1), Pow(-8, 1 / 3))             // expect: 1024 0.5 +Inf NaN
    ConOut(Sign(-0.001), Sign(3), Sign(-0), Sign(Log(-1)))                 // expect: -1 1 0 0
    ConOut(SinH(0), CosH(0), TanH(0), TanH(1000), SinH(1))                 // expect: 0 1 0 1 1.1752011936438
Return
