// Helpers that save the area (FWGetArea, GetArea), read a parameters table
// and put the area back, called by a routine before it opened any area of
// its own: the area restored is "none", so the routine goes on with no area
// selected, and once it has opened one, the helpers give that one back.
// args: run {file} --db-path {tmp}/t.db
User Function Main()
    SetUp()
    ConOut("[" + Alias() + "]", Select(), Used())                         // expect: [] 0 .F.
    ConOut(ParamFW("MV_MOEDA1"), "[" + Alias() + "]", Used())             // expect: REAL [] .F.
    ConOut(ParamClassic("MV_SIMB1"), "[" + Alias() + "]", Eof())          // expect: R$ [] .T.
    DbSelectArea("SA1")
    DbGoBottom()
    ConOut(ParamFW("MV_SIMB1"), Alias(), SA1->A1_COD)                     // expect: R$ SA1 000002
    ConOut(ParamClassic("MV_MOEDA1"), Alias(), SA1->A1_COD)               // expect: REAL SA1 000002
Return

Static Function ParamFW(cVar)
    Local aArea := FWGetArea(), cValue
    cValue := Lookup(cVar)
    FWRestArea(aArea)
Return cValue

Static Function ParamClassic(cVar)
    Local aArea := GetArea(), cValue
    cValue := Lookup(cVar)
    RestArea(aArea)
Return cValue

Static Function Lookup(cVar)
    Local cValue := ""
    DbSelectArea("SX6")
    DbGoTop()
    While !Eof()
        If AllTrim(SX6->X6_VAR) == cVar
            cValue := AllTrim(SX6->X6_CONTEUD)
        EndIf
        DbSkip()
    EndDo
Return cValue

Static Function SetUp()
    DbCreate("SX6", {{"X6_VAR", "C", 10, 0}, {"X6_CONTEUD", "C", 20, 0}})
    AddRow("SX6", "MV_MOEDA1", "REAL")
    AddRow("SX6", "MV_SIMB1", "R$")
    DbCloseArea()
    DbCreate("SA1", {{"A1_COD", "C", 6, 0}})
    RecLock("SA1", .T.)
    SA1->A1_COD := "000001"
    MsUnlock()
    RecLock("SA1", .T.)
    SA1->A1_COD := "000002"
    MsUnlock()
    DbCloseArea()
Return

Static Function AddRow(cTable, cVar, cValue)
    RecLock(cTable, .T.)
    FieldPut(1, cVar)
    FieldPut(2, cValue)
    MsUnlock()
Return
