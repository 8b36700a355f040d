// A table made by DBCREATE: appends and updates reach the database, every
// value type survives a write-back and a new selection (Nil is stored as
// NULL, which reads as the field's empty value), a field the table does not
// have is refused, and DBSTRUCT lists the program's fields.
// args: run {file} --db-path {tmp}/t.db
// expect: SA1 0 .T.
// expect: field A1_NOME does not exist in alias SA1
// expect: 2 2
// expect: 000001 12.50 .T. 15/01/2024 D
// expect: 000002  0.00 .F.   /  /     D
// expect: 1 C
// expect: A1_COD C 20 0
// expect: A1_SALDO N 15 0
// expect: A1_ATIVO N 15 0
// expect: A1_VENC D 8 0
// expect: A1_OBS C 20 0
// expect: SA1 1 000001
User Function Main()
    Local aStru, i, oErr
    DbCreate("sa1", {{"A1_COD", "C", 6, 0}, {"A1_SALDO", "N", 12, 2}, {"A1_ATIVO", "L", 1, 0}, ;
                     {"A1_VENC", "D", 8, 0}, {"A1_OBS", "C", 30, 0}})
    ConOut(Alias(), RecCount(), Eof())
    DbAppend()
    SA1->A1_COD := "000001"
    Try
        SA1->A1_NOME := "Alpha"
    Catch oErr
        ConOut(oErr:Description)
    EndTry
    SA1->A1_SALDO := 12.5
    SA1->A1_ATIVO := .T.
    SA1->A1_VENC := CToD("15/01/2024")
    SA1->A1_OBS := Nil
    RecLock("SA1", .F.)
    MsUnlock()
    DbAppend()
    SA1->A1_COD := "000002"
    RecLock("SA1", .F.)
    MsUnlock()
    ConOut(RecCount(), RecNo())
    // The table read afresh.
    DbUseArea(.T., "TOPCONN", "SA1", "SA1")
    While !Eof()
        ConOut(SA1->A1_COD, Str(SA1->A1_SALDO, 5, 2), SA1->A1_ATIVO == 1, ;
               SA1->A1_VENC, ValType(SA1->A1_VENC))
        DbSkip()
    End
    DbGoTop()
    ConOut(RecNo(), ValType(SA1->A1_OBS))
    aStru := DbStruct()
    For i := 1 To Len(aStru)
        ConOut(aStru[i][1], aStru[i][2], aStru[i][3], aStru[i][4])
    Next
    // A failed selection leaves the work area as it was.
    DbUseArea(.T., "TOPCONN", "NOPE", "X")
    ConOut(Alias(), RecNo(), SA1->A1_COD)
Return
