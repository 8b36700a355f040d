// An error raised after a TRY has ended is not caught by it.
// expect: inside
// expect runtime error: division by zero
Local n := 0
Try
    ConOut("inside")
Catch oErr
    ConOut("not this handler")
EndTry
n := 10 / n
