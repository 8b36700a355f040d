// AEval of something that is not an array ends the run, whatever TRY is
// active.
// expect runtime error: AEval: primeiro argumento deve ser um array
User Function Main()
    Local oErr
    Try
        AEval("ab", {|| Nil})
    Catch oErr
        ConOut("not caught here")
    EndTry
Return
