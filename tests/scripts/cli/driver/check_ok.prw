// args: check {file}
// expect: OK: syntax check passed
User Function Main()
    ConOut("x")
Return
