// An order by product family (the first two letters of the group, then the
// code) over products whose group is empty: one left empty by the program
// that added it, one stored as NULL by SQL. The first run (the setup line)
// adds the products; the second orders them, walks the order and seeks
// every product by its key: all five come, in key order, and each is found.
// setup: run {file} --db-path {tmp}/t.db
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local cWalk := "", cFound := "", nI
    Local aKeys := {"ALP04", "ELP02", "ELP05", "P01", "P03"}
    If Len(TCSqlQuery("SELECT name FROM sqlite_master WHERE name = 'SB1'")) == 0
        DbCreate("SB1", {{"B1_COD", "C", 6, 0}, {"B1_GRUPO", "C", 4, 0}})
        AddProduct("P05", "ELET")
        AddProduct("P01", "")
        AddProduct("P04", "ALIM")
        AddProduct("P02", "ELPO")
        TCSqlExec("INSERT INTO SB1 (B1_COD, B1_GRUPO) VALUES ('P03', NULL)")
        Return
    EndIf
    DbSelectArea("SB1")
    OrdCreate("SB1", "SB1FAM", "SUBSTR(B1_GRUPO,1,2)+B1_COD")
    DbGoTop()
    While !Eof()
        cWalk += AllTrim(SB1->B1_COD) + " "
        DbSkip()
    EndDo
    ConOut(AllTrim(cWalk))  // expect: P04 P02 P05 P01 P03
    For nI := 1 To Len(aKeys)
        cFound += If(DbSeek(aKeys[nI]), AllTrim(SB1->B1_COD), "-") + " "
    Next
    ConOut(AllTrim(cFound))  // expect: P04 P02 P05 P01 P03
    ConOut(DbSeek("EL"), AllTrim(SB1->B1_COD))  // expect: .T. P02
Return

Static Function AddProduct(cCod, cGroup)
    RecLock("SB1", .T.)
    SB1->B1_COD := cCod
    SB1->B1_GRUPO := cGroup
    MsUnlock()
Return
