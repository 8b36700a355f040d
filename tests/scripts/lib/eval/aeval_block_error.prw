// An error raised by the block is passed on to the program: TRY catches it
// and the walk stops there (the third element is never reached).
// expect: caught: division by zero 2
User Function Main()
    Local nCalls := 0, oErr
    Try
        AEval({1, 0, 2}, {|x| nCalls := nCalls + 1, 10 / x})
    Catch oErr
        ConOut("caught: " + oErr, nCalls)
    EndTry
Return
