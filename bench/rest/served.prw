// The REST benchmark's program: a route answering a small JsonObject, and a
// route reading one product of 100,000 by its code through its order
// (DbSelectArea, the order declared as every run declares it, DbSeek) into a
// JsonObject.
//
// REST_SETUP=1 makes the products' table and its order, and leaves.

@Get("/hello")
Function U_Hello(oReq)
Local oAnswer := JsonObject():New()
oAnswer["id"] := 1
oAnswer["nome"] := "ana"
oAnswer["ok"] := .T.
Return oAnswer

@Get("/produto")
Function U_Produto(oReq)
Local oAnswer := JsonObject():New()
DbSelectArea("SB1")
OrdCreate("SB1", "SB11", "B1_COD")
If DbSeek(oReq:COD)
    oAnswer["codigo"] := AllTrim(SB1->B1_COD)
    oAnswer["descricao"] := AllTrim(SB1->B1_DESC)
    oAnswer["preco"] := SB1->B1_PRV1
EndIf
Return oAnswer

Static Function Prepara()
Local i
DbCreate("SB1", {{"B1_COD", "C", 15, 0}, {"B1_DESC", "C", 30, 0}, {"B1_PRV1", "N", 12, 2}})
DbSelectArea("SB1")
Begin Transaction
    For i := 1 To 100000
        DbAppend()
        SB1->B1_COD := "P" + StrZero(i, 6)
        SB1->B1_DESC := "Produto " + StrZero(i * 7 % 100000, 6)
        SB1->B1_PRV1 := (i * 37 % 100000) / 100
    Next
    DbCommitAll()
End Transaction
OrdCreate("SB1", "SB11", "B1_COD")
Return

If GetEnv("REST_SETUP") == "1"
    Prepara()
    Return
EndIf
oSrv := WSRestServer():New("bench")
oSrv:Serve("127.0.0.1:" + GetEnv("REST_PORT"))
