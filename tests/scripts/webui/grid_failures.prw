// An empty grid function name ends the run at CALLEXECUTE.
// expect runtime error: FWGridProcess: cGrid não configurado no New()
User Function Main()
    Local oGrid := FWGridProcess():New("R", "T", "D", Nil, "P", "", .F.)
    oGrid:CallExecute(1)
Return
