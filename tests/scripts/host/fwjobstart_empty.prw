// An empty function name ends the run; it is not the program's to catch.
Local oErr
Try
    FwJobStart("")
Catch oErr
    ConOut("caught")
EndTry
// expect runtime error: FWJOBSTART: missing function name
