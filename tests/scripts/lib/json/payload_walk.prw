// An order received as JSON, walked the way integrations walk a payload:
// GetJsonObject answers a member as oJson[cName] does, a JsonObject for an
// object, an array for an array, Nil for a member the payload lacks.
User Function Main()
    Local cBody := '{"pedido": {"numero": "000123", "cliente": {"codigo": "C01", "nome": "MERCADO CENTRAL"},' + ;
                   ' "itens": [{"produto": "P1", "qtd": 2, "preco": 10.5}, {"produto": "P2", "qtd": 3, "preco": 0.335}]}}'
    Local oJson := JsonObject():New()
    Local oPedido, oCliente, aItens, nI, nTotal := 0

    oJson:FromJson(cBody)
    oPedido := oJson:GetJsonObject("pedido")
    oCliente := oPedido:GetJsonObject("cliente")
    aItens := oPedido:GetJsonObject("itens")
    ConOut(oPedido:GetJsonText("numero"), oCliente:GetJsonObject("codigo"), oCliente["nome"])  // expect: 000123 C01 MERCADO CENTRAL
    For nI := 1 To Len(aItens)
        nTotal += aItens[nI]:GetJsonObject("qtd") * aItens[nI]:GetJsonObject("preco")
        ConOut(aItens[nI]:GetJsonObject("produto"), Transform(aItens[nI]["qtd"] * aItens[nI]["preco"], "@E 999.99"))
    Next
    // expect: P1  21,00
    // expect: P2   1,01
    ConOut("Total", Transform(nTotal, "@E 999.99"))                 // expect: Total  22,01
    // A member the payload lacks is Nil, as indexing gives it
    ConOut(ValType(oPedido:GetJsonObject("entrega")), oPedido:GetJsonObject("entrega") == oPedido["entrega"], ValType(oJson:GetJsonObject("PEDIDO")))  // expect: U .T. U
    ConOut(ValType(oPedido), ValType(oCliente), ValType(aItens), Len(aItens))  // expect: J J A 2
Return
