// A statement the database refuses: TCSqlExec answers a negative number and
// the program's own error branch reports TCSqlError(), inside BEGIN SEQUENCE
// or not, and the run goes on. A statement that runs answers 0; the message
// of the last failure stays until the next one.
// args: run {file} --db-path {tmp}/t.db
// expect: Falha ao gravar a nota: no such column: C5_NOTAFISCAL
// expect: gravado 000123
// expect: ultimo erro: no such column: C5_NOTAFISCAL
// expect: Falha na sequencia: near "NOT": syntax error
// expect: fim
User Function Main()
    Local cSql, nStatus
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_NOTA", "C", 9, 0}})
    RecLock("SC5", .T.)
    SC5->C5_NUM := "000001"
    MsUnlock()

    cSql := "UPDATE " + RetSqlName("SC5") + " SET C5_NOTAFISCAL = '000123' WHERE C5_NUM = '000001'"
    If TCSqlExec(cSql) < 0
        ConOut("Falha ao gravar a nota: " + TCSqlError())
    EndIf
    cSql := "UPDATE " + RetSqlName("SC5") + " SET C5_NOTA = '000123' WHERE C5_NUM = '000001'"
    If TCSqlExec(cSql) <> 0
        ConOut("Falha: " + TCSqlError())
    Else
        DbSelectArea("SC5")
        ConOut("gravado", AllTrim(SC5->C5_NOTA))
    EndIf
    ConOut("ultimo erro: " + TCSqlError())

    Begin Sequence
        nStatus := TCSqlExec("NOT SQL")
        If nStatus < 0
            ConOut("Falha na sequencia: " + TCSqlError())
            Break
        EndIf
        ConOut("not reached")
    End Sequence
    ConOut("fim")
Return
