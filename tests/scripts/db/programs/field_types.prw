// A customer update as a REST handler writes it: the fields of a request's
// body are assigned to the record under its lock. A value the field's type
// cannot hold, and a field the table does not have, are errors the handler
// catches and answers as a bad request; nothing of them is stored. A bare
// name that is no field still reads Nil.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}, {"A1_LC", "N", 12, 2}, ;
                     {"A1_ULTCOM", "D", 8, 0}, {"A1_MSBLQL", "L", 1, 0}})
    RecLock("SA1", .T.)
    SA1->A1_COD := "000001"
    SA1->A1_NOME := "MERCADO CENTRAL"
    SA1->A1_LC := 5000
    MsUnlock()

    ConOut(PutCustomer('{"limit": 7500.5, "blocked": true, "lastBuy": "20240110"}'))  // expect: 200
    ConOut(Stored())                                                  // expect: MERCADO CENTRAL 7500.5 20240110 1
    ConOut(PutCustomer('{"limit": "abc"}'))
    // expect: 400 type mismatch: field A1_LC is N, the value C
    ConOut(PutCustomer('{"name": 42}'))
    // expect: 400 type mismatch: field A1_NOME is C, the value N
    ConOut(PutCustomer('{"lastBuy": true}'))
    // expect: 400 type mismatch: field A1_ULTCOM is D, the value L
    ConOut(PutCustomer('{"nickname": "MC"}'))
    // expect: 400 field A1_APELIDO does not exist in alias SA1
    ConOut(Stored())                                                  // expect: MERCADO CENTRAL 7500.5 20240110 1
    ConOut(ValType(A1_APELIDO), SA1->A1_LC)                           // expect: U 7500.5
Return

// PUT /customers/000001 with a JSON body: the status it answers.
Static Function PutCustomer(cBody)
    Local oBody := JsonObject():New(), oErr, cAnswer := "200"
    oBody:FromJson(cBody)
    DbSelectArea("SA1")
    DbGoTop()
    RecLock("SA1", .F.)
    Try
        If oBody:HasProperty("name")
            SA1->A1_NOME := oBody["name"]
        EndIf
        If oBody:HasProperty("limit")
            SA1->A1_LC := oBody["limit"]
        EndIf
        If oBody:HasProperty("blocked")
            SA1->A1_MSBLQL := oBody["blocked"]
        EndIf
        If oBody:HasProperty("lastBuy")
            SA1->A1_ULTCOM := If(ValType(oBody["lastBuy"]) == "C", SToD(oBody["lastBuy"]), oBody["lastBuy"])
        EndIf
        If oBody:HasProperty("nickname")
            SA1->A1_APELIDO := oBody["nickname"]
        EndIf
    Catch oErr
        cAnswer := "400 " + oErr:Description
    EndTry
    MsUnlock()
Return cAnswer

Static Function Stored()
    Local oRow := TCSqlQuery("SELECT A1_NOME, A1_LC, A1_ULTCOM, A1_MSBLQL FROM SA1")[1]
Return Trim(oRow:A1_NOME) + " " + oRow:A1_LC + " " + oRow:A1_ULTCOM + " " + oRow:A1_MSBLQL
