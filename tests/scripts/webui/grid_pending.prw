// ISFINISHED follows the grid workers still running: false while one waits
// for its go-ahead (a file the processing writes), true once it is through,
// also when the processing was stopped meanwhile.
// env: DIR={tmp}
// expect: iniciado .T. terminado .F.
// expect: parado .F. terminado .F.
// expect: worker go
// expect: depois .T.
User Function Main()
    Local oGrid
    Local cDir := GetEnv("DIR") + "/"
    oGrid := FWGridProcess():New("R", "T", "D", {|| Processa(oGrid, cDir)}, "P", "U_Espera", .F.)
    oGrid:SetThreadGrid(2)
    oGrid:Activate()
    ConOut("depois " + cValToChar(oGrid:IsFinished()))
Return

Static Function Processa(oGrid, cDir)
    Local lStarted := oGrid:CallExecute(cDir)
    While !File(cDir + "started")
        Sleep(10)
    EndDo
    ConOut("iniciado " + cValToChar(lStarted) + " terminado " + cValToChar(oGrid:IsFinished()))
    oGrid:StopExecute()
    ConOut("parado " + cValToChar(oGrid:CallExecute(cDir)) + " terminado " + cValToChar(oGrid:IsFinished()))
    MemoWrite(cDir + "go", "go")
Return

User Function Espera(cDir)
    MemoWrite(cDir + "started", "")
    While !File(cDir + "go")
        Sleep(10)
    EndDo
    ConOut("worker " + MemoRead(cDir + "go"))
Return
