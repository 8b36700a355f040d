// A call of a name that is neither a program function nor a built-in ends
// the run; TRY does not catch it.
// expect runtime error: unknown function: NoSuchThing
Try
    NoSuchThing(1)
Catch oErr
    ConOut("not caught here")
EndTry
