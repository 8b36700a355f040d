// The bounds checks of the bit strings are ordinary errors: TRY does not
// catch them, the run ends.
// expect: before
// expect runtime error: Start Bit out of bounds on Look4Bit
Local oErr
ConOut("before")
Try
    Look4Bit("a", 0, 1)
Catch oErr
    ConOut("caught")
EndTry
ConOut("after")
