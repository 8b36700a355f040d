// DBSEEK without an order (any field printing exactly the key) and with a
// keyed order (the key expression's value starting with the key), with the
// found flag kept per alias.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cCod
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_DESC", "C", 20, 0}})
    AddProduct("000010", "PARAFUSO")
    AddProduct("000020", "PORCA")
    AddProduct("000030", "ARRUELA")
    DbSelectArea("SB1")
    ConOut(Found())                                          // expect: .F.

    // Without an order: the first record with a field equal to the key.
    ConOut(DbSeek("PORCA"), Found(), RecNo(), SB1->B1_COD)    // expect: .T. .T. 2 000020
    ConOut(DbSeek("PORC"), Found(), Eof(), RecNo())          // expect: .F. .F. .T. 4
    ConOut(DbSeek("3"), RecNo())                             // expect: .T. 3

    // The flag belongs to the alias current at the seek.
    DbSeek("000010")
    DbCreate("SA1", {{"A1_FILIAL", "C", 2, 0}, {"A1_COD", "C", 6, 0}, {"A1_LOJA", "C", 2, 0}, {"A1_NOME", "C", 20, 0}})
    ConOut(Alias(), Found())                                 // expect: SA1 .F.
    DbSelectArea("SB1")
    ConOut(Found())                                          // expect: .T.

    // A keyed order: physical order differs from key order on purpose.
    DbSelectArea("SA1")
    AddCustomer("000003", "01", "CARLOS")
    AddCustomer("000001", "02", "ANA FILIAL 2")
    AddCustomer("000002", "01", "BRUNO")
    AddCustomer("000001", "01", "ANA")
    DbSelectArea("SA1")
    OrdCreate("SA1", "SA11", "A1_FILIAL+A1_COD+A1_LOJA")
    DbGoTop()
    While !Eof()
        ConOut(SA1->A1_COD, SA1->A1_LOJA, RecNo())
        DbSkip()
    EndDo
    // expect: 000001 01 4
    // expect: 000001 02 2
    // expect: 000002 01 3
    // expect: 000003 01 1

    // The standard idiom: seek the branch and code, then walk while they match.
    cCod := "000001"
    ConOut(DbSeek(xFilial("SA1") + cCod), Found(), RecNo())  // expect: .T. .T. 4
    While !Eof() .And. SA1->A1_FILIAL + SA1->A1_COD == xFilial("SA1") + cCod
        ConOut(SA1->A1_LOJA, SA1->A1_NOME)
        DbSkip()
    EndDo
    // expect: 01 ANA
    // expect: 02 ANA FILIAL 2
    ConOut(DbSeek(xFilial("SA1") + "000009"), Found())       // expect: .F. .F.
    DbGoBottom()
    ConOut(SA1->A1_COD, RecNo())                             // expect: 000003 1
Return

Static Function AddProduct(cCod, cDesc)
    RecLock("SB1", .T.)
    SB1->B1_COD := cCod
    SB1->B1_DESC := cDesc
    MsUnlock()
Return

Static Function AddCustomer(cCod, cLoja, cNome)
    RecLock("SA1", .T.)
    SA1->A1_FILIAL := xFilial("SA1")
    SA1->A1_COD := cCod
    SA1->A1_LOJA := cLoja
    SA1->A1_NOME := cNome
    MsUnlock()
Return
