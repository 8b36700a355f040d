// FIT and MAKEDIR. (A call written FwFormModel(...) in source creates an
// instance instead of reaching the form-record built-ins; the unit tests
// call those directly.)
User Function Main()
    Local nCalls, oErr

    // FIT evaluates the block n times (n truncated) and answers the last result
    nCalls := 0
    ConOut(Fit({|| ++nCalls}, 3), nCalls)                        // expect: 3 3
    nCalls := 0
    ConOut(Fit({|| ++nCalls}, 2.9), nCalls)                      // expect: 2 2
    nCalls := 0
    ConOut(Fit({|| ++nCalls}), Fit({|| ++nCalls}, 0), Fit({|| ++nCalls}, -1), Fit("x", 0), nCalls)  // expect: Nil Nil Nil Nil 0

    nCalls := 0
    TRY
        Fit({|| ++nCalls, IIf(nCalls == 2, 1 / 0, nCalls)}, 5)
    CATCH oErr
        ConOut(oErr:Description, nCalls)                         // expect: division by zero 2
    ENDTRY

    // MAKEDIR answers 0 or the system's error number
    ConOut(MakeDir("/"), MakeDir("/no-such-parent-folder/child"), MakeDir())  // expect: 17 2 2
Return
