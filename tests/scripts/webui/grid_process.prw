// FWGridProcess with one grid thread: the processing block runs on a worker
// VM with .F., reaches the object through a captured variable and starts one
// grid worker per item; a failing worker is reported and the others go on;
// the after-execution block runs once every worker is done; changes the
// blocks make to captured variables are seen by the program.
// expect: lEnd .F.
// expect: [FWGridProcess:ROTINA] iniciando
// expect: worker 1 item1
// expect: worker 2 item2
// expect: FWGridProcess(U_GridItem) thread error: falha no item 2
// expect: worker 3 item3
// expect: depois iniciando
// expect: Nil
// expect: started .T. .T. .T.
// expect: contador 4
// expect: ultimo log: iniciando
// expect: terminou .T.
User Function Main()
    Local oGrid
    Local nCount := 0
    Local cStarted := ""
    oGrid := FWGridProcess():New("ROTINA", "Titulo", "Descricao", ;
        {|lEnd| cStarted := Processa(oGrid, lEnd), nCount := 3}, "PERG", "U_GridItem", .T.)
    oGrid:SetAfterExecute({|| ConOut("depois " + oGrid:GetLastLog()), nCount++})
    ConOut(oGrid:Activate())
    ConOut("started" + cStarted)
    ConOut("contador " + cValToChar(nCount))
    ConOut("ultimo log: " + oGrid:GetLastLog())
    ConOut("terminou " + cValToChar(oGrid:IsFinished()))
Return

Static Function Processa(oGrid, lEnd)
    Local i
    Local cStarted := ""
    ConOut("lEnd " + cValToChar(lEnd))
    oGrid:SaveLog("iniciando")
    For i := 1 To 3
        cStarted += " " + cValToChar(oGrid:CallExecute(i, "item" + cValToChar(i)))
    Next
    oGrid:SetMeters(2)
    oGrid:SetMaxMeter(10, 0, "passo")
    oGrid:SetIncMeter(3, "")
Return cStarted

User Function GridItem(n, c)
    ConOut("worker " + cValToChar(n) + " " + c)
    If n == 2
        UserException("falha no item 2")
    EndIf
Return n
