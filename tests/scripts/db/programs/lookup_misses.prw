// A list of orders with their customers' data looked up by a seek, as
// reports do it: a customer code no customer has leaves the customer area
// past its last record, where every field reads its type's empty value, so
// the report prints blanks and zeros in its columns.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 30, 0}, {"A1_LC", "N", 12, 2}, ;
                     {"A1_ULTCOM", "D", 8, 0}})
    TCSqlExec("INSERT INTO SA1 (A1_COD, A1_NOME, A1_LC, A1_ULTCOM) VALUES " + ;
              "('000001', 'MERCADO CENTRAL', 5000, '20240110'), ('000002', 'PADARIA SOL', 800, '20240201')")
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}, {"C5_CLIENTE", "C", 6, 0}})
    TCSqlExec("INSERT INTO SC5 (C5_NUM, C5_CLIENTE) VALUES ('000101', '000002'), ('000102', '000009'), " + ;
              "('000103', '000001')")
    DbSelectArea("SA1")
    OrdCreate("SA1", "SA11", "A1_COD")
    DbSelectArea("SC5")
    DbGoTop()
    While !Eof()
        SA1->(DbSeek(SC5->C5_CLIENTE))
        ConOut(SC5->C5_NUM, "[" + AllTrim(SA1->A1_NOME) + "]", Transform(SA1->A1_LC, "@E 99,999.99"), ;
               "[" + DToC(SA1->A1_ULTCOM) + "]", Empty(SA1->A1_ULTCOM), SA1->(Eof()))
        DbSkip()
    EndDo
    // expect: 000101 [PADARIA SOL]    800,00 [01/02/2024] .F. .F.
    // expect: 000102 []      0,00 [  /  /    ] .T. .T.
    // expect: 000103 [MERCADO CENTRAL]  5.000,00 [10/01/2024] .F. .F.
    // A name of no field is refused there too; a bare one reads Nil.
    SA1->(DbSeek("999999"))
    ConOut(ValType(SA1->A1_NOME), ValType(SA1->A1_LC), ValType(SA1->A1_ULTCOM), ValType(SA1->(A1_NADA)))
    // expect: C N D U
    ConOut(SA1->A1_NADA)
Return
// expect runtime error: field A1_NADA does not exist in alias SA1
