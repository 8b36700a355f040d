// EXIT out of a TRY removes its handler: a later error is not caught by it.
// expect: left the loop
// expect runtime error: division by zero
User Function Main()
    Local i, oErr, n
    For i := 1 To 3
        Try
            If i == 2
                Exit
            EndIf
        Catch oErr
            ConOut("wrong handler: " + oErr)
        EndTry
    Next
    ConOut("left the loop")
    n := 1 / 0
    ConOut("not reached")
Return
