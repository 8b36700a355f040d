// A screen coordinate may be a compound assignment: the column moves as the
// command reads it.
// args: check {file}
// expect: OK: syntax check passed
User Function Main()
    Local nCol := 10
    @ 10, nCol += 50 SAY "Name"
    @ 12, nCol += 50 SAY "Code"
Return
