// MSPARSE checks the target database and drops batch separator lines; the
// outcome of the last parse is kept for MSPARSEERROR.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cSql := "SELECT 1" + Chr(13) + Chr(10) + " go " + Chr(13) + Chr(10) + "SELECT 2"
    ConOut(MsParse(cSql, "mssql") == "SELECT 1" + Chr(13) + Chr(10) + "SELECT 2", "[" + MsParseError() + "]")  // expect: .T. []
    ConOut("[" + MsParse("SELECT 1", "SQLITE") + "]", MsParseError())       // expect: [] MSParse: banco de destino invalido: SQLITE
    ConOut(MsParseFull("SELECT 1", "SQLITE"), MsParseFull("SELECT 1", " oracle "), "[" + MsParseError() + "]")  // expect: 0 1 []
    ConOut("[" + MsParse("   ", "ORACLE") + "]", MsParseError())            // expect: [] MSParse: SQL vazio
    ConOut("[" + MsParse("SELECT 1", "") + "]", "[" + MsParseError() + "]") // expect: [] [MSParse: banco de destino invalido: ]
    ConOut(MsParse("  select [a]" + Chr(10) + "GO", "postgresql"))          // expect: select [a]
    ConOut("[" + TCSqlError() + "]")                                        // expect: []
Return
