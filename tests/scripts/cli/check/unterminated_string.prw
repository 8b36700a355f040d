// A string that the line end cuts off is no error: check passes.
// args: check {file}
// expect: OK: syntax check passed
Function Main()
    Local cSql := "SELECT *
    cSql += " FROM T
    ConOut(cSql)
Return
