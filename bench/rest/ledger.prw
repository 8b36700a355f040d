// The REST database benchmark's program (bench/rest/ledger.py): accounts
// (SA1, with the count of their deposits) and their movements (SE5) served
// to a mix of reads, deposits, plain movements and transfers, and a route
// that appends one row (SZ9).
//
// REST_SETUP=1 makes the tables and leaves; REST_HELD=1 keeps an area of the
// main program open while it serves; REST_READS=N makes every route of the
// mix read N accounts first.

@Get("/saldo")
Function U_Saldo(oReq)
Local oAnswer := JsonObject():New()
Consulta()
Conta(Val(oReq:CONTA))
oAnswer["saldo"] := SA1->A1_SALDO
Return oAnswer

@Post("/deposito")
Function U_Deposito(oReq)
Consulta()
Conta(Val(oReq:CONTA))
If !RecLock("SA1", .F.)
    UserException("conta ocupada")
EndIf
SA1->A1_SALDO := SA1->A1_SALDO + 1
SA1->A1_DEPOS := SA1->A1_DEPOS + 1
MsUnlock()
Return "deposito"

@Post("/registro")
Function U_Registro(oReq)
Consulta()
Movimento("R", 0, 0)
Return "registro"

// The movement first, then the balances: every step or none.
@Post("/transfere")
Function U_Transfere(oReq)
Local nDe := Val(oReq:DE), nPara := Val(oReq:PARA)
Consulta()
Begin Transaction
    Movimento("T", nDe, nPara)
    Move(nDe, -1)
    Move(nPara, 1)
End Transaction
Return "transfere"

// The same steps one by one, outside a transaction.
@Post("/passos")
Function U_Passos(oReq)
Local nDe := Val(oReq:DE), nPara := Val(oReq:PARA)
Consulta()
Movimento("P", nDe, nPara)
Move(nDe, -1)
Move(nPara, 1)
Return "passos"

@Post("/anota")
Function U_Anota(oReq)
DbSelectArea("SZ9")
DbAppend()
SZ9->Z9_NOTA := "nota"
DbCommit()
Return "anota"

// What a business request reads besides: REST_READS accounts, picked at
// random (none by default).
Static Function Consulta()
Local i, nSoma := 0
DbSelectArea("SA1")
For i := 1 To Val(GetEnv("REST_READS"))
    DbGoTo(Randomize(1, Val(GetEnv("REST_ACCOUNTS")) + 1))
    nSoma += SA1->A1_SALDO
Next
Return nSoma

Static Function Conta(nConta)
DbSelectArea("SA1")
DbGoTo(nConta)
Return

Static Function Move(nConta, nValor)
Conta(nConta)
If !RecLock("SA1", .F.)
    UserException("conta ocupada")
EndIf
SA1->A1_SALDO := SA1->A1_SALDO + nValor
MsUnlock()
Return

Static Function Movimento(cTipo, nDe, nPara)
DbSelectArea("SE5")
If !RecLock("SE5", .T.)
    UserException("movimentos ocupados")
EndIf
SE5->E5_TIPO := cTipo
SE5->E5_DE := nDe
SE5->E5_PARA := nPara
MsUnlock()
Return

Static Function Prepara()
Local i
DbCreate("SA1", {{"A1_SALDO", "N", 12, 0}, {"A1_DEPOS", "N", 12, 0}})
DbCreate("SE5", {{"E5_TIPO", "C", 1, 0}, {"E5_DE", "N", 6, 0}, {"E5_PARA", "N", 6, 0}})
DbCreate("SZ9", {{"Z9_NOTA", "C", 10, 0}})
DbSelectArea("SA1")
For i := 1 To Val(GetEnv("REST_ACCOUNTS"))
    DbAppend()
    SA1->A1_SALDO := 1000
    DbCommit()
Next
Return

If GetEnv("REST_SETUP") == "1"
    Prepara()
    Return
EndIf
If GetEnv("REST_HELD") == "1"
    DbSelectArea("SZ9")
    DbGoTop()
EndIf
oSrv := WSRestServer():New("ledger")
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
