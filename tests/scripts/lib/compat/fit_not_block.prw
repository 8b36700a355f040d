// FIT of a value that is not a code block ends the run once it has to evaluate it.
User Function Main()
    ConOut(Fit("x", 0))                     // expect: Nil
    Fit("x", 1)                             // expect runtime error: valor não é um bloco de código
    ConOut("not reached")
Return
