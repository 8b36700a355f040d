// FWGridProcess settings: thread counts and their cap, the stop flag, the
// log without printing, meters and the methods that only answer.
// expect: 1 8 4 4 2 2 3
// expect: .F. .T.
// expect: .T.
// expect: .T. .T.
// expect: x
// expect: 3 Nil Nil Nil Nil
// expect: FWGridProcess(Nil) thread error: function Nil not found
// expect: .T.
User Function Main()
    Local oGrid := FWGridProcess():New("R", "T", "D", Nil, "P", "U_Nada", .F.)
    Local oOther
    Local a := {}
    AAdd(a, oGrid:SetThreadGrid(0))
    AAdd(a, oGrid:SetThreadGrid(8))
    oGrid:SetMaxThreadGrid(4)
    AAdd(a, oGrid:SetThreadGrid(8))
    AAdd(a, oGrid:SetThreadGrid(4))
    oGrid:SetMaxThreadGrid(2)
    AAdd(a, oGrid:SetThreadGrid(9))
    oGrid:SetMaxThreadGrid(0)
    AAdd(a, oGrid:SetThreadGrid(2))
    AAdd(a, oGrid:SetThreadGrid(3))
    ConOut(cValToChar(a[1]) + " " + cValToChar(a[2]) + " " + cValToChar(a[3]) + " " + cValToChar(a[4]) + " " + ;
        cValToChar(a[5]) + " " + cValToChar(a[6]) + " " + cValToChar(a[7]))
    // Stopped: nothing starts, and with no worker left the object is
    // finished.
    oGrid:StopExecute()
    ConOut(cValToChar(oGrid:CallExecute(1)) + " " + cValToChar(oGrid:IsFinished()))
    oGrid:Activate()
    ConOut(cValToChar(oGrid:IsFinished()))
    ConOut(cValToChar(oGrid:SetAbort(1)) + " " + cValToChar(oGrid:SetAbort(.T.)))
    oGrid:SaveLog("x")
    ConOut(oGrid:GetLastLog())
    ConOut(cValToChar(oGrid:SetMeters(3.7)) + " " + cValToChar(oGrid:SetNoParam(1)) + " " + ;
        cValToChar(oGrid:Deactivate()) + " " + cValToChar(oGrid:SetIncMeter()) + " " + cValToChar(oGrid:SetMaxMeter()))
    // Without a sixth argument the grid function's name is "Nil".
    oOther := FWGridProcess():New("R2")
    oOther:CallExecute()
    oOther:Activate()
    ConOut(cValToChar(oOther:IsFinished()))
Return
