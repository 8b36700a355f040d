// A batch import written the usual way: the whole job runs inside Processa,
// a second step inside FWMsgRun reports its progress through the text object,
// and an error inside the work block reaches the caller's handler.
User Function Importa()
    Local lRet := .F.
    Local aLinhas := {"001;Parafuso;10", "002;Porca;25", "003;Arruela;7"}
    Local aItens := {}
    Local nTotal := 0
    Local oErr

    Processa({|| lRet := Grava(aLinhas, aItens)}, "Importação", "Processando...", .F.)
    ConOut(lRet, Len(aItens))                                  // expect: .T. 3

    FWMsgRun(, {|oSay| nTotal := Soma(aItens, oSay)}, "Totais", "Aguarde")
    // expect: [MSGRUN] Nil
    // expect: [MSGRUN] Somando 001
    // expect: [MSGRUN] Somando 002
    // expect: [MSGRUN] Somando 003
    ConOut(nTotal)                                             // expect: 42

    Try
        Processa({|| Falha()}, "Importação")
        ConOut("not reached")
    Catch oErr
        ConOut("caught:", oErr:Description)                    // expect: caught: arquivo vazio
    EndTry
Return

Static Function Grava(aLinhas, aItens)
    Local nI
    For nI := 1 To Len(aLinhas)
        AAdd(aItens, StrTokArr(aLinhas[nI], ";"))
    Next
Return Len(aItens) == Len(aLinhas)

Static Function Soma(aItens, oSay)
    Local nI, nSoma := 0
    For nI := 1 To Len(aItens)
        oSay:SetText("Somando " + aItens[nI][1])
        oSay:CtrlRefresh()
        nSoma += Val(aItens[nI][3])
    Next
Return nSoma

Static Function Falha()
    UserException("arquivo vazio")
Return .T.
