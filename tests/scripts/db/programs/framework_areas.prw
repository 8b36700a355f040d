// A walk over the customers calls a helper for each one. The helper saves
// the areas with FWGetArea (the current one, and the customers' through
// SA1->(FWGetArea())), looks the customer's orders up in another table under
// another order, moves the customers' table too, and puts everything back
// with FWRestArea: the walk goes on from the customer it stood on and ends.
// args: run {file} --db-path {tmp}/sales.db
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}})
    AddRow("SA1", {"000002", "BRUNO"})
    AddRow("SA1", {"000001", "ANA"})
    AddRow("SA1", {"000003", "CARLOS"})
    OrdCreate("SA1", "SA11", "A1_COD")
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_CLIENTE", "C", 6, 0}})
    AddRow("SC5", {"000010", "000001"})
    AddRow("SC5", {"000011", "000003"})
    AddRow("SC5", {"000012", "000001"})
    OrdCreate("SC5", "SC52", "C5_CLIENTE+C5_NUM")

    DbSelectArea("SA1")
    OrdSetFocus("SA11")
    DbGoTop()
    While !Eof()
        ConOut(SA1->A1_COD, SA1->A1_NOME, Pedidos(SA1->A1_COD))
        DbSkip()
    EndDo
    // expect: 000001 ANA 000010 000012
    // expect: 000002 BRUNO -
    // expect: 000003 CARLOS 000011
    ConOut(Alias(), IndexOrd(), Eof())                           // expect: SA1 1 .T.
Return

Static Function Pedidos(cCliente)
    Local aArea := FWGetArea(), aAreaSA1 := SA1->(FWGetArea())
    Local cPedidos := ""
    SA1->(DbGoBottom())
    DbSelectArea("SC5")
    OrdSetFocus("SC52")
    DbSeek(cCliente)
    While !Eof() .And. SC5->C5_CLIENTE == cCliente
        cPedidos += " " + SC5->C5_NUM
        DbSkip()
    EndDo
    FWRestArea(aAreaSA1)
    FWRestArea(aArea)
Return If(Empty(cPedidos), "-", AllTrim(cPedidos))

Static Function AddRow(cTable, aValues)
    Local i
    RecLock(cTable, .T.)
    For i := 1 To Len(aValues)
        FieldPut(i, aValues[i])
    Next
    MsUnlock()
Return
