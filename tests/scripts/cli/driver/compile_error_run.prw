// A syntax error stops run before anything is printed.
// expect error line 6
ConOut("never printed")
If .T.
    ConOut("x")
Function Other()
Return
