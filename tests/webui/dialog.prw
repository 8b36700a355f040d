// An MsDialog with text, number, date and logical GETs and two buttons; the
// values typed come back into the locals.
User Function Main()
    Local oDlg
    Local cNome := "Ana       "
    Local nQtd := 1
    Local dData := CToD("01/02/2024")
    Local lAtivo := .F.
    Local cBotao := "nenhum"
    DEFINE MSDIALOG oDlg TITLE "Cadastro" FROM 0, 0 TO 300, 400 PIXEL
    @ 10, 5 SAY "Nome:" SIZE 40, 10 OF oDlg PIXEL
    @ 10, 50 GET cNome SIZE 120, 10 OF oDlg PIXEL
    @ 25, 5 SAY "Quantidade:" OF oDlg PIXEL
    @ 25, 50 GET nQtd PICTURE "@E 999.99" SIZE 60, 10 OF oDlg PIXEL
    @ 40, 5 SAY "Data:" OF oDlg PIXEL
    @ 40, 50 GET dData SIZE 60, 10 OF oDlg PIXEL
    @ 55, 5 SAY "Ativo:" OF oDlg PIXEL
    @ 55, 50 GET lAtivo SIZE 20, 10 OF oDlg PIXEL
    @ 80, 5 BUTTON "Gravar" SIZE 40, 12 ACTION (cBotao := "gravar", ConOut("acao gravar " + cNome)) OF oDlg PIXEL
    @ 80, 50 BUTTON "Cancelar" SIZE 40, 12 ACTION (cBotao := "cancelar") OF oDlg PIXEL
    ACTIVATE MSDIALOG oDlg CENTERED
    ConOut("nome=" + cNome + " qtd=" + cValToChar(nQtd) + " tipo=" + ValType(nQtd))
    ConOut("data=" + DToC(dData) + " tipo=" + ValType(dData))
    ConOut("ativo=" + cValToChar(lAtivo) + " botao=" + cBotao)
Return
