// A block left open at the end of the file is reported at the end of its
// last line, never on a line after it.
// args: check {file}
// expect error line 7
Function Main()
    If .T.
        ConOut("open")
