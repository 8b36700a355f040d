// Customer look-ups as programs write them: SA1->(DbSetOrder(1)) before a
// seek by code, DbSetOrder(2) before one by name, SET ORDER TO, and the
// natural order back with DbSetOrder(0); choosing an order leaves the
// record where it is, and an order the area does not have changes nothing.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cFil := "01"
    DbCreate("SA1", {{"A1_FILIAL", "C", 2, 0}, {"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}})
    AddCli(cFil, "000003", "ANA")
    AddCli(cFil, "000001", "CARLOS")
    AddCli(cFil, "000002", "BRUNO")
    DbCreate("SB1", {{"B1_COD", "C", 15, 0}})
    SA1->(DbSetOrder(1))                                          // no order yet: nothing happens
    SA1->(OrdCreate("SA1", "SA11", "A1_FILIAL+A1_COD"))
    SA1->(OrdCreate("SA1", "SA12", "A1_FILIAL+A1_NOME"))

    SA1->(DbSetOrder(1))
    ConOut(SA1->(DbSeek(cFil + "000002")), SA1->A1_NOME, SA1->(IndexOrd()))  // expect: .T. BRUNO 1
    SA1->(DbSkip())
    ConOut(SA1->A1_COD)                                           // expect: 000003
    SA1->(DbSetOrder(2))
    ConOut(SA1->A1_COD, SA1->(IndexOrd()), SA1->(OrdSetFocus()))  // expect: 000003 2 SA12
    SA1->(DbSkip())
    ConOut(SA1->A1_NOME)                                          // expect: BRUNO
    ConOut(SA1->(DbSeek(cFil + "CARLOS")), SA1->A1_COD)           // expect: .T. 000001

    DbSelectArea("SA1")
    DbSetOrder(0)
    ConOut(Walk(), IndexOrd())                                    // expect: ANA CARLOS BRUNO 0
    DbSetOrder(7)
    ConOut(Walk(), IndexOrd())                                    // expect: ANA CARLOS BRUNO 0
    SET ORDER TO 1
    ConOut(Walk(), IndexOrd())                                    // expect: CARLOS BRUNO ANA 1
    SET ORDER TO
    ConOut(Walk(), IndexOrd())                                    // expect: ANA CARLOS BRUNO 0
Return

Static Function Walk()
    Local cOut := ""
    DbGoTop()
    While !Eof()
        cOut += If(Empty(cOut), "", " ") + Trim(A1_NOME)
        DbSkip()
    EndDo
Return cOut

Static Function AddCli(cFil, cCod, cNome)
    RecLock("SA1", .T.)
    SA1->A1_FILIAL := cFil
    SA1->A1_COD := cCod
    SA1->A1_NOME := cNome
    MsUnlock()
Return
