// A unit waiting for a free thread is not run when the grid is stopped
// meanwhile: the one thread's unit stops the grid before it ends, and the
// unit queued behind it answers .F. and never starts.
// expect: unidade 1
// expect: segunda .F.
// expect: fim
User Function Main()
    Local oGrid
    oGrid := FWGridProcess():New("R", "T", "D", {|| Processa(oGrid)}, "P", "U_Unidade", .F.)
    oGrid:SetThreadGrid(1)
    oGrid:Activate()
    ConOut("fim")
Return

Static Function Processa(oGrid)
    oGrid:CallExecute(oGrid, 1)
    ConOut("segunda " + cValToChar(oGrid:CallExecute(oGrid, 2)))
Return

User Function Unidade(oGrid, nUnit)
    ConOut("unidade " + cValToChar(nUnit))
    Sleep(300)
    oGrid:StopExecute()
Return
