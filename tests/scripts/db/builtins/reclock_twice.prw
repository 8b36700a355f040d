// RECLOCK of the record the program holds locked answers .T.; RECLOCK of
// another record of the same table moves the table's one record lock there,
// writing back the record it leaves.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}, {"A1_NOME", "C", 20, 0}})
    ConOut(RecLock("SA1", .T.), RecLock("SA1", .F.))         // expect: .T. .T.
    SA1->A1_COD := "000001"
    ConOut(RecLock("SA1", .T.))                              // expect: .T.
    SA1->A1_COD := "000002"
    ConOut(Len(TCSqlQuery("SELECT 1 FROM SA1 WHERE A1_COD = '000001'")))  // expect: 1
    MsUnlock()
    ConOut(Len(TCSqlQuery("SELECT 1 FROM SA1 WHERE A1_COD = '000002'")))  // expect: 1
Return
