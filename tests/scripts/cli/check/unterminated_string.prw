// args: check {file}
// expect error line 4
Function Main()
    ConOut("never closed)
Return
