// Number theory and statistics over arrays; the failures are language errors
// a TRY catches.
User Function Main()
    Local aValues := {4, 1, 3, 2}
    ConOut(GCD(12, -18), GCD(7.9, 2), GCD(0, 0), GCD(-5, 0), GCD(0, 9))    // expect: 6 1 0 5 9
    ConOut(LCM(4, 6), LCM(0, 5), LCM(5, 0), LCM(-4, 6), LCM(21, 6))        // expect: 12 0 0 12 42
    ConOut(Fact(0), Fact(1), Fact(5.9), Fact(-0.5), Fact(10), Fact(171))  // expect: 1 1 120 1 3628800 +Inf
    ConOut(Mean({1, 2, 3, 4}), Mean({"1", "3"}), Mean({.T., Nil, 5}))      // expect: 2.5 2 2
    ConOut(Variance({2, 4, 4, 4, 5, 5, 7, 9}), StdDev({2, 4, 4, 4, 5, 5, 7, 9}))  // expect: 4.57142857142857 2.1380899352994
    ConOut(Variance({1, 1}), StdDev({1, 3}))                               // expect: 0 1.4142135623731
    ConOut(Median({3, 1, 2}), Median(aValues), Median({7}), aValues)       // expect: 2 2.5 7 {4, 1, 3, 2}
    ConOut(LinReg({1, 2, 3}, {2, 4, 6}), LinReg({0, 1, 2, 3}, {1, 3, 5, 7}))  // expect: {0, 2} {1, 2}
    ConOut(Interp({0, 10}, {0, 100}, 2.5), Interp({0, 10}, {0, 100}, -1), Interp({0, 10}, {0, 100}, 11))  // expect: 25 0 100
    ConOut(Interp({0, 10, 5, 20}, {1, 2, 3, 4}, 7), Interp({0, 10}, {0, 100}, Log(-1)))  // expect: 1.7 100
    ConOut(Caught({|| Fact(-1)}))                                          // expect: Fact: n negativo
    ConOut(Caught({|| Mean({})}), Caught({|| Mean(5)}))                    // expect: Mean: array vazio Mean: array vazio
    ConOut(Caught({|| Variance({1})}))                                     // expect: Variance: precisa de >=2 elementos
    ConOut(Caught({|| StdDev({})}))                                        // expect: StdDev: precisa de >=2 elementos
    ConOut(Caught({|| Median("1 2 3")}))                                   // expect: Median: array vazio
    ConOut(Caught({|| LinReg({1, 2}, {1, 2, 3})}))                         // expect: LinReg: arrays de tamanhos incompatíveis ou <2
    ConOut(Caught({|| LinReg({1, 1}, {2, 3})}))                            // expect: LinReg: x degenerado
    ConOut(Caught({|| Interp({1}, {1}, 1)}))                               // expect: Interp: arrays incompatíveis ou <2
Return

// The description of the error the block raises.
Static Function Caught(bCode)
    Local oErr
    Try
        Eval(bCode)
        Return "no error"
    Catch oErr
        Return oErr:Description
    EndTry
Return "unreachable"
