// (cAlias)->(FIELD) := v assigns the field of that work area, as
// (cAlias)->FIELD := v does.
// args: check {file}
// expect: OK: syntax check passed
User Function Main()
    Local cAlias := "SA1"
    (cAlias)->(A1_COD) := "000001"
    (cAlias)->(A1_QTD) += 1
Return
