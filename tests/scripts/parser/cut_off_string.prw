// A string cut off by the line end holds what was read, the carriage return
// before the line feed included; the next line is a statement of its own.
User Function Main()
    Local cSql := "SELECT A, B
    cSql += " FROM T WHERE X = '1' 
    cSql += 'ORDER BY A
    ConOut(cSql)                         // expect: SELECT A, B FROM T WHERE X = '1' ORDER BY A
Return
