// A helper that saves the current area by its number and selects it back,
// as validation routines do: every open area keeps its number while it is
// open, Select() answers the current one, Select(cAlias) the number of that
// alias's area or 0, and DbSelectArea(nArea) brings the area back with its
// record. A closed area's number is free for the next one opened.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    Local nArea
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    DbCreate("SB1", {{"B1_COD", "C", 6, 0}})
    DbCreate("SC5", {{"C5_NUM", "C", 6, 0}})
    TCSqlExec("INSERT INTO SA1 (A1_COD) VALUES ('C1'), ('C2'), ('C3')")
    TCSqlExec("INSERT INTO SB1 (B1_COD) VALUES ('P1'), ('P2')")
    DbSelectArea("SA1")
    DbGoTo(2)
    ConOut(Select(), Select("SA1"), Select("SB1"), Select("SC5"), Select("SX5"))  // expect: 1 1 2 3 0
    nArea := Select()
    CheckProduct("P2")                                      // expect: P2 found in 2
    DbSelectArea(nArea)
    ConOut(Alias(), Select(), RecNo(), SA1->A1_COD)         // expect: SA1 1 2 C2
    SB1->(DbCloseArea())
    ConOut(Select("SB1"), Select("SC5"))                    // expect: 0 3
    DbUseArea(.T., "TOPCONN", "SB1", "PRD")
    ConOut(Alias(), Select(), Select("PRD"))                // expect: PRD 2 2
    DbSelectArea(3)
    ConOut(Alias(), Select(), Eof())                        // expect: SC5 3 .T.
    (nArea)->(DbSkip())
    ConOut(Alias(), SA1->(RecNo()))                         // expect: SC5 3
    DbSelectArea(9)
    ConOut("[" + Alias() + "]", Select(), Used())          // expect: [] 0 .F.
Return

Static Function CheckProduct(cCod)
    Local nSaved := Select()
    DbSelectArea("SB1")
    DbGoTop()
    While !Eof() .And. SB1->B1_COD != cCod
        DbSkip()
    EndDo
    ConOut(cCod, If(Eof(), "missing", "found in"), Select())
    DbSelectArea(nSaved)
Return
